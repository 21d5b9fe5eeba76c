/*
 * Turns a list of colour correctors into one 4 x 4 matrix and draws it over the frame together
 * with gamma, tone curves or a volume texture. move() converts the corrector objects to plain
 * records and folds them into the matrix in mParam; draw() passes that block to
 * drawColorCorrection(), so an edited corrector shows after the next move(). The draw first lets
 * evaluateSteps() decide which steps are on and how strong they are, then bakes the tone curves if
 * needed, and last copies the frame and draws the full-screen quad. Param owns the tone-map row
 * and holds a reference to the volume texture.
 */
#include "engine/scene/color_correct_filter.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/render/draw_buffer.h"
#include "engine/render/draw_context.h"
#include "engine/render/render_scene.h"
#include "engine/render/render_system.h"
#include "engine/render/texture.h"
#include "engine/render/texture_resource.h"

JX_DEFINE_CLASS(uColorCorrectFilter, uFilter, 0);
JX_DEFINE_CLASS(uColorCorrectFilter::Corrector, JxObject, 0);

namespace color_correct {

// The reference evaluateSteps() compares curves with, bit by bit; Param starts its three curves
// from it, so a new block has its curve step off.
const JxHermiteCurve kDefaultToneCurve = {{0, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1}};

// Colours are row vectors: a row belongs to an input channel, a column to an output, and row 3
// holds offsets. Column 0 reads Y = 0.29891 R + 0.58661 G + 0.11448 B. Columns 1 and 2 sum to 0
// over R, G and B, so a grey has zero Cb and Cr and no 0.5 offset is needed.
const JxMatrix44 kRgbToYCbCr = {{{0.29891f, -0.16874f, 0.5f, 0.0f},
                                 {0.58661f, -0.33126f, -0.41869f, 0.0f},
                                 {0.11448f, 0.5f, -0.08131f, 0.0f},
                                 {0.0f, 0.0f, 0.0f, 1.0f}}};

// Undoes the matrix above up to rounding, for instance R = Y + 1.402 Cr. The two are used as a
// pair, so a change to one needs the matching change to the other.
const JxMatrix44 kYCbCrToRgb = {{{1.0f, 1.0f, 1.0f, 0.0f},
                                 {0.0f, -0.34414f, 1.772f, 0.0f},
                                 {1.402f, -0.71414f, 0.0f, 0.0f},
                                 {0.0f, 0.0f, 0.0f, 1.0f}}};

namespace {

// The same weights as column 0 of kRgbToYCbCr; they sum to 1, which is what keeps greys unchanged
// in saturation().
constexpr float kLuma[3] = {0.29891f, 0.58661f, 0.11448f};
constexpr float kSepiaTint[3] = {0.9411765f, 0.78431374f, 0.5686275f};
constexpr float kPi = 3.14159265f;

// Builds out = in * scale + offset per channel, with scales a, b, c and offsets d, e, f. The
// offsets go into row 3 because the colour's fourth component is 1.
JxMatrix44 diagonal(float a, float b, float c, float d, float e, float f) {
    JxMatrix44 m = JxMatrix44::identity();
    m.m[0][0] = a;
    m.m[1][1] = b;
    m.m[2][2] = c;
    m.m[3][0] = d;
    m.m[3][1] = e;
    m.m[3][2] = f;
    return m;
}

// Y' = s Y + o with Cb and Cr unchanged, through the two conversion matrices.
JxMatrix44 luma(float s, float o) {
    // In this space column 0 is Y, so the scale and the offset touch Y alone. The product then
    // runs left to right: to YCbCr, adjust, back to RGB.
    JxMatrix44 t = JxMatrix44::identity();
    t.m[0][0] = s;
    t.m[3][0] = o;
    return multiply(multiply(kRgbToYCbCr, t), kYCbCrToRgb);
}

// Maps q = 0.5 to no change. Below it the colour is scaled toward black: 0.25 gives scale 0.5,
// offset 0. Above it the colour is blended toward white: 0.75 gives scale 0.5, offset 0.5, and 1
// gives plain white. Values outside 0 to 1 are not clamped.
void brightness(float q, float* scale, float* offset) {
    if (q > 0.5f) {
        const float t = (q - 0.5f) * 2.0f;
        *scale = 1.0f - t;
        *offset = t;
    } else {
        *scale = 2.0f * q;
        *offset = 0.0f;
    }
}

// Scale and offset of a level range from `low` to `high`; a zero range keeps the channel.
void levels(float low, float high, float* scale, float* offset) {
    const float range = high - low;
    // Keeps the divisions below from dividing by zero. For a range from 0.2 to 0.7 they give scale
    // 2 and offset -0.4, so 0.2 becomes 0 and 0.7 becomes 1. A low above the high yields a
    // negative scale and inverts the channel.
    if (range == 0.0f) {
        *scale = 1.0f;
        *offset = 0.0f;
        return;
    }
    *scale = 1.0f / range;
    *offset = -low / range;
}

// Blends between the colour and its luma: s = 1 is the identity, 0 gives grey, and more than 1
// moves away from grey. Each output column sums to s + (1 - s) = 1, so greys stay as they are.
JxMatrix44 saturation(float s) {
    JxMatrix44 m = JxMatrix44::identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.m[i][j] = s * (i == j ? 1.0f : 0.0f) + (1.0f - s) * kLuma[i];
    return m;
}

// Replaces one output channel by x R + y G + z B and leaves the other two alone. For column 0 the
// factors (1, 0, 0) change nothing.
JxMatrix44 mixColumn(int column, float x, float y, float z) {
    JxMatrix44 m = JxMatrix44::identity();
    m.m[0][column] = x;
    m.m[1][column] = y;
    m.m[2][column] = z;
    return m;
}

// Stricter than comparing floats: 0.0 and -0.0 count as different.
bool sameBits(const void* a, const void* b, size_t n) {
    return std::memcmp(a, b, n) == 0;
}

}  // namespace

// Gives the matrix of one corrector without looking at mEnable, which is the job of
// combineCorrectors(). Several types double their factor so that 0.5 is neutral, while the gains
// are neutral at 1. The matrices follow the row-vector layout of kRgbToYCbCr, so they can be
// multiplied in list order.
JxMatrix44 buildCorrectorMatrix(const uColorCorrectFilter::CorrectorParam& corrector) {
    using C = uColorCorrectFilter;
    const float x = corrector.mFactor.x, y = corrector.mFactor.y, z = corrector.mFactor.z;
    const float u = corrector.mFactor2.x, v = corrector.mFactor2.y, w = corrector.mFactor2.z;
    switch (corrector.mType) {
        case C::Hue: {
            // Rotates the colour about the grey axis; h is half the angle, and x from 0 to 1
            // covers -180 to 180 degrees. At x = 0.5 the angle is 0 and the result the identity.
            // At x = 5/6 it is 120 degrees: s = 0.5, c = 0.5, so a = 0, p = 1, m = 0, and red
            // moves to green, green to blue, blue to red. Since a + p + m = 1, greys do not move.
            const float h = (x * kPi * 2.0f - kPi) * 0.5f;
            const float s = std::sin(h) * (1.0f / std::sqrt(3.0f)), c = std::cos(h);
            const float a = 1.0f - 4.0f * s * s, p = 2.0f * (s * s + c * s),
                        m = 2.0f * (s * s - c * s);
            return JxMatrix44{{{a, p, m, 0}, {m, a, p, 0}, {p, m, a, 0}, {0, 0, 0, 1}}};
        }
        case C::Contrast:
            // The offset 0.5 - x pins mid-grey: an input of 0.5 gives x + 0.5 - x = 0.5 for any
            // factor. With x = 1 the scale is 2 and the offset -0.5.
            return diagonal(2 * x, 2 * y, 2 * z, 0.5f - x, 0.5f - y, 0.5f - z);
        case C::LumaContrast:
            return luma(2 * x, 0.5f - x);
        case C::SaturationEven: {
            JxMatrix44 m = JxMatrix44::identity();
            const float s[3] = {2 * x, 2 * y, 2 * z};
            // Weighs the channels equally instead of by luma, and the factor goes with the input
            // channel, the row. Greys therefore keep their level, up to rounding, when the three
            // factors are equal, but can shift when they differ.
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    m.m[i][j] = s[i] * (i == j ? 1.0f : 0.0f) + (1.0f - s[i]) * 0.33333f;
            return m;
        }
        case C::Saturation:
            return saturation(2 * x);
        case C::Brightness: {
            float s[3], o[3];
            brightness(x, &s[0], &o[0]);
            brightness(y, &s[1], &o[1]);
            brightness(z, &s[2], &o[2]);
            return diagonal(s[0], s[1], s[2], o[0], o[1], o[2]);
        }
        case C::LumaBrightness: {
            float s, o;
            brightness(x, &s, &o);
            return luma(s, o);
        }
        case C::Gain:
            return diagonal(x, y, z, 0, 0, 0);
        case C::LumaGain:
            return luma(x, 0.0f);
        case C::InputLevels: {
            float s[3], o[3];
            // mFactor holds the low ends and mFactor2 the high ends, a pair for each channel.
            levels(x, u, &s[0], &o[0]);
            levels(y, v, &s[1], &o[1]);
            levels(z, w, &s[2], &o[2]);
            return diagonal(s[0], s[1], s[2], o[0], o[1], o[2]);
        }
        case C::LumaInputLevels: {
            float s, o;
            levels(x, u, &s, &o);
            return luma(s, o);
        }
        case C::OutputLevels:
            // The reverse of input levels: 0 maps to mFactor and 1 to mFactor2. With 0.1 and 0.9
            // the scale is 0.8 and the offset 0.1.
            return diagonal(u - x, v - y, w - z, x, y, z);
        case C::LumaOutputLevels:
            return luma(u - x, x);
        case C::Sepia: {
            JxMatrix44 m = JxMatrix44::identity();
            // At x = 0.5 the tint has no weight and the colour passes unchanged; at x = 0 every
            // output is the luma times that channel's tint.
            const float s = 2 * x;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    m.m[i][j] = s * (i == j ? 1.0f : 0.0f) + (1.0f - s) * kLuma[i] * kSepiaTint[j];
            return m;
        }
        case C::WarmSaturation: {
            JxMatrix44 m = saturation(2 * x);
            // Falling saturation also warms the picture: at x = 0, d is 1, so red gains about
            // 0.157 and blue loses about 0.078. At 0.5 both offsets vanish, and above it they
            // change sign.
            const float d = (0.5f - x) * 2.0f;
            m.m[3][0] = d * 0.15686275f;
            m.m[3][2] = -d * 0.078431375f;
            return m;
        }
        case C::Negative:
            return diagonal(-1, -1, -1, 1, 1, 1);
        case C::LumaNegative:
            return luma(-1.0f, 1.0f);
        case C::Monochrome: {
            const float n = x + y + z;
            // Normalises the weights so that their sum does not change the brightness: (1, 1, 2)
            // becomes 0.25, 0.25, 0.5. A sum of 0 skips the division and gives f = 0, hence black.
            const float f = n > 0.0f ? 1.0f / n : n;
            return JxMatrix44{{{x * f, x * f, x * f, 0},
                               {y * f, y * f, y * f, 0},
                               {z * f, z * f, z * f, 0},
                               {0, 0, 0, 1}}};
        }
        case C::MixRed:
            return mixColumn(0, x, y, z);
        case C::MixGreen:
            return mixColumn(1, x, y, z);
        case C::MixBlue:
            return mixColumn(2, x, y, z);
        case C::Add:
            return diagonal(1, 1, 1, x, y, z);
        case C::Subtract:
            return diagonal(1, 1, 1, -x, -y, -z);
        // A type without a case of its own leaves the colour unchanged.
        default:
            return JxMatrix44::identity();
    }
}

// Folds the records into one matrix, the lowest index applied first. The order matters: a gain of
// 2 followed by an addition of 0.1 gives 2c + 0.1, the other way round 2c + 0.2. If no record
// takes part, the result is the exact identity, which lets evaluateSteps() leave the matrix step
// off.
JxMatrix44 combineCorrectors(const uColorCorrectFilter::CorrectorParam* correctors,
                             uint32_t count) {
    JxMatrix44 m = JxMatrix44::identity();
    for (uint32_t k = 0; k < count; ++k)
        if (correctors[k].mEnable && correctors[k].mType != uColorCorrectFilter::kNone)
            m = multiply(m, buildCorrectorMatrix(correctors[k]));
    return m;
}

// Decides from the context and the block which steps the draw needs. The starting strength is
// scaled by each enabled fade in turn, and blend is set as soon as a fade is enabled, even if the
// strength stays at 1.
Steps evaluateSteps(const cDraw& context, const uColorCorrectFilter::Param& p, float strength) {
    Steps s;
    float x = strength;
    s.blend = x < 1.0f;
    if (p.mAttenuationEnable) {
        const float* eye = context.getEyePosition();
        // Without an eye position the distance is measured from the origin.
        const float dx = eye ? eye[0] - p.mPos.x : -p.mPos.x;
        const float dy = eye ? eye[1] - p.mPos.y : -p.mPos.y;
        const float dz = eye ? eye[2] - p.mPos.z : -p.mPos.z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Full strength up to mStartZ, none beyond mEndZ and a linear fall between: with 10 and
        // 30, a distance of 20 gives (30 - 20) / 20 = 0.5. If mStartZ is not below mEndZ, the
        // strength drops in one step at mEndZ and the division is never reached.
        if (d > p.mEndZ)
            x = 0.0f;
        else if (d > p.mStartZ)
            x = p.mStartZ < p.mEndZ ? (p.mEndZ - d) / (p.mEndZ - p.mStartZ) * x : 0.0f;
        s.blend = true;
    }
    if (p.mDirectionFadeEnable) {
        const JxMatrix44* camera = context.getCameraMatrix();
        // The identity puts a missing camera at the origin; row 3 of the camera matrix is its
        // position.
        const JxMatrix44 c = camera ? *camera : JxMatrix44::identity();
        JxVector3 direction{c.m[3][0] - p.mPos.x, c.m[3][1] - p.mPos.y, c.m[3][2] - p.mPos.z, 0.0f};
        const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y +
                                       direction.z * direction.z);
        // With the camera practically on mPos there is no usable direction, so the tiny vector is
        // passed on undivided.
        if (length >= 1.1920929e-7f)
            direction = {direction.x / length, direction.y / length, direction.z / length, 0.0f};
        const JxVector3 axis{p.mDirectionFadeAxis.x, p.mDirectionFadeAxis.y, p.mDirectionFadeAxis.z,
                             0.0f};
        // The eye's direction (unit here) is the fade's reference and the block's axis its
        // direction, which the fade normalises: an axis of any length measures the same angle.
        x *= filter::computeViewAngleFade(p.mDirectionFadeMinimum, p.mDirectionFadeInner,
                                          p.mDirectionFadeOuter, p.mDirectionFadeBothSides != 0,
                                          p.mDirectionFadeTakeSmaller != 0, direction, axis);
        s.blend = true;
    }
    if (p.mEdgeFadeEnable) {
        x *= filter::computeScreenEdgeFade(context, p.mEdgeFadeMinimum, p.mEdgeFadeWidth, p.mPos);
        s.blend = true;
    }
    s.strength = x;
    // Moves gamma from 1 toward the set value by the strength: 2.2 at strength 0.5 gives 1.6. At
    // strength 0 it is exactly 1, so the exact test below turns the gamma step off.
    s.gamma = {(p.mGamma.x - 1.0f) * x + 1.0f, (p.mGamma.y - 1.0f) * x + 1.0f,
               (p.mGamma.z - 1.0f) * x + 1.0f, 0.0f};
    s.gammaOn = s.gamma.x != 1.0f || s.gamma.y != 1.0f || s.gamma.z != 1.0f;
    const JxMatrix44 identity = JxMatrix44::identity();
    // An exact comparison: a matrix that rounding has left slightly off the identity still counts
    // as on.
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            if (!(p.mColorMatrix.m[r][k] == identity.m[r][k])) s.matrixOn = true;
    // One changed curve is enough, since the three are baked into the same row and applied
    // together.
    s.curveOn = !sameBits(&p.mToneCurveR, &kDefaultToneCurve, sizeof kDefaultToneCurve) ||
                !sameBits(&p.mToneCurveG, &kDefaultToneCurve, sizeof kDefaultToneCurve) ||
                !sameBits(&p.mToneCurveB, &kDefaultToneCurve, sizeof kDefaultToneCurve);
    s.volumeOn = p.mpVolumeColorCorrect != nullptr;
    return s;
}

}  // namespace color_correct

namespace {

using namespace color_correct;

bool isLinearColour() {
    const sRender* render = sRender::getInstance();
    return render && render->isSrgbMode();
}

// Draws the three curves into the tone-map row, one line per channel. The caller must have checked
// that the texture and its render target view exist.
void bakeToneCurves(cDraw& d, const uColorCorrectFilter::Param& p) {
    nDraw::Texture* tone = p.mpToneMap;
    // Set before pushState(), so the pop at the end does not bring back the caller's pass;
    // drawColorCorrection() selects the filter's pass after this call.
    d.setScenePass(0, false);
    d.setScenePassWord(d.getScenePass(), kBakePriority);
    d.pushState(false);
    filter::setScreenQuadDrawState(d);
    d.setRenderTarget(tone->getRenderTargetView(0), nullptr, 0);
    d.setViewport(0, 0, int32_t(tone->getWidth()), int32_t(tone->getHeight()));
    d.setScissor(0, 0, int32_t(tone->getWidth()), int32_t(tone->getHeight()));
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Anything the three lines do not write keeps the value 1.
    d.clear(15, white, 1.0f, 0);
    d.setVertexLayoutId(0, kLayoutBake);
    d.setPrimitiveType(filter::kPrimitiveLineList);
    d.setSlotDefault(kSlotPixelShader, kEntryBake);
    d.setTechnique(kShader, 0);
    const JxHermiteCurve* curves[3] = {&p.mToneCurveR, &p.mToneCurveG, &p.mToneCurveB};
    // The line runs through the texel centres of the row under the device's rasterisation, where
    // pixel centres lie at whole coordinates: half a texel to the left, and a quarter of the row
    // below its top edge (a line along the row's middle would fall between two rows).
    const float halfTexel = 1.0f / float(tone->getWidth());
    const float x0 = -1.0f - halfTexel, x1 = 1.0f - halfTexel, y = 0.5f;
    for (uint32_t c = 0; c < 3; ++c) {
        // Eight curve points, one per four-float register, with x and y in the first two. If no
        // block is available the fill is skipped.
        if (float* block = d.newConstantBlock(kSlotCurveBlock, 32))
            for (uint32_t k = 0; k < 8; ++k) {
                block[4 * k] = curves[c]->x[k];
                block[4 * k + 1] = curves[c]->y[k];
                block[4 * k + 2] = 0.0f;
                block[4 * k + 3] = 0.0f;
            }
        // The three blend states lie in consecutive slots, one for each channel, in the order R,
        // G, B of the curves array.
        d.setBlendStateFromSlot(kSlotChannelBlend + c);
        struct BakeVertex {
            float x, y, u, v;
            uint32_t colour;
        };
        // Four floats and one 32-bit colour with no padding; this size is also the stride given to
        // allocVertices().
        static_assert(sizeof(BakeVertex) == 20);
        const BakeVertex line[2] = {{x0, y, 0.0f, 0.0f, 0xFFFFFFFFu},
                                    {x1, y, 1.0f, 0.0f, 0xFFFFFFFFu}};
        d.beginDraw();
        if (void* v = d.allocVertices(2, sizeof(BakeVertex))) std::memcpy(v, line, sizeof line);
        d.endDraw();
    }
    d.popState(false);
}

}  // namespace

// Records the whole correction for the current viewport. Constants come first, then the tone-curve
// bake, then the filter's own pass with the frame copy and the quad; the bake has to come before
// the pass is selected because it leaves another pass set.
void drawColorCorrection(cDraw& d, const uFilter& filter, const uColorCorrectFilter::Param& p,
                         float strength) {
    const Steps s = evaluateSteps(d, p, strength);
    // Leaves before touching any state when there is nothing to correct.
    if (!s.any()) return;
    // A block without its tone-curve texture corrects without the curves.
    const bool curves = s.curveOn && p.mpToneMap && p.mpToneMap->getRenderTargetView(0);

    d.setBlendStateFromSlot(filter::kSlotOpaqueBlend);
    d.setDepthStencilStateFromSlot(filter::kSlotScreenDepth);
    d.setRasterizerStateFromSlot(filter::kSlotScreenRasterizer);
    // Read ahead of the bake, which sets a viewport of its own; the frame copy and the quad both
    // use this rectangle.
    const JxRect viewport = d.getViewport();
    if (s.gammaOn) {
        if (float* block = d.newConstantBlock(kSlotGammaBlock, 4)) {
            // The block takes the exponent, the reciprocal of the gamma: 2 is stored as 0.5.
            block[0] = 1.0f / s.gamma.x;
            block[1] = 1.0f / s.gamma.y;
            block[2] = 1.0f / s.gamma.z;
        }
    } else {
        // With a step off, its slot gets its own id as the entry instead of a filled block; the
        // strength and matrix slots do the same.
        d.setSlotDefault(kSlotGammaBlock, kSlotGammaBlock);
    }
    if (s.blend) {
        if (float* block = d.newConstantBlock(kSlotStrengthBlock, 4)) {
            block[0] = block[1] = block[2] = 1.0f;
            // The fourth component carries the faded strength, the first three stay at 1.
            block[3] = s.strength;
        }
    } else {
        d.setSlotDefault(kSlotStrengthBlock, kSlotStrengthBlock);
    }

    if (curves) bakeToneCurves(d, p);

    // Has to come before getScenePass() is asked below, since the pass set here decides which
    // texture receives the frame.
    filter.applyDrawPass(d);
    d.pushState(false);
    filter::setScreenQuadDrawState(d);
    nDraw::Scene* scene = d.getScene();
    nDraw::Texture* copy = scene ? scene->getPassResult(d.getScenePass()) : nullptr;
    const int32_t rect[4] = {viewport.left, viewport.top, viewport.right, viewport.bottom};
    // The frame is copied to the same position in the copy, so that the quad can read what it is
    // about to overwrite.
    if (copy) d.copyTargetRect(rect, viewport.left, viewport.top, copy, 0, 0);
    d.setTextureSlot(kSlotSource, copy);

    // The volume texture wins over the tone curves: with both on, the baked row is not bound in
    // this pass.
    if (s.volumeOn) {
        d.setSlotDefault(kSlotVolumeSampling,
                         p.mVolumeInterpolateQuality ? kEntryVolumeSmooth : kSlotVolumeSampling);
        d.setTextureSlot(kSlotVolume, p.mpVolumeColorCorrect->getTexture());
        d.setSlotDefault(kSlotPixelShader, isLinearColour() ? kEntryVolumeLinear : kEntryVolume);
    } else if (curves) {
        d.setTextureSlot(kSlotToneCurve, p.mpToneMap);
        d.setSlotDefault(kSlotPixelShader, kEntryToneCurve);
    } else {
        d.setSlotDefault(kSlotPixelShader, kEntryPlain);
    }
    if (s.matrixOn) {
        // Written row by row, so the offsets of row 3 land in floats 12 to 14.
        if (float* block = d.newConstantBlock(kSlotMatrixBlock, 16))
            for (int r = 0; r < 4; ++r)
                for (int k = 0; k < 4; ++k) block[4 * r + k] = p.mColorMatrix.m[r][k];
    } else {
        d.setSlotDefault(kSlotMatrixBlock, kSlotMatrixBlock);
    }
    d.setTechnique(kShader, 0);
    // Stays 0 x 0 when the context has no scene.
    uint32_t width = 0, height = 0;
    if (scene) scene->getTargetSize(&width, &height);
    filter::drawFilterQuadInViewport(d, viewport, viewport,
                                     JxPoint{int32_t(width), int32_t(height)});
    d.popState(false);
}

// ---- the block -------------------------------------------------------------------------------

uColorCorrectFilter::Param::Param()
    : mToneCurveR(kDefaultToneCurve),
      mToneCurveG(kDefaultToneCurve),
      mToneCurveB(kDefaultToneCurve) {}

uColorCorrectFilter::Param::~Param() {
    releaseResources();
}

// Copies the settings but neither texture pointer: each block keeps its own tone-map row and
// volume reference, so nothing is released twice. The fields are listed by hand, so a new setting
// needs a line here too.
void uColorCorrectFilter::Param::assign(const Param& other) {
    if (&other == this) return;
    std::memcpy(mCorrector, other.mCorrector, sizeof mCorrector);
    mPos = other.mPos;
    mColorMatrix = other.mColorMatrix;
    mToneCurveR = other.mToneCurveR;
    mToneCurveG = other.mToneCurveG;
    mToneCurveB = other.mToneCurveB;
    mGamma = other.mGamma;
    mStartZ = other.mStartZ;
    mEndZ = other.mEndZ;
    mAttenuationEnable = other.mAttenuationEnable;
    mDirectionFadeAxis = other.mDirectionFadeAxis;
    mDirectionFadeInner = other.mDirectionFadeInner;
    mDirectionFadeOuter = other.mDirectionFadeOuter;
    mDirectionFadeMinimum = other.mDirectionFadeMinimum;
    mDirectionFadeEnable = other.mDirectionFadeEnable;
    mDirectionFadeBothSides = other.mDirectionFadeBothSides;
    mDirectionFadeTakeSmaller = other.mDirectionFadeTakeSmaller;
    mEdgeFadeEnable = other.mEdgeFadeEnable;
    mEdgeFadeWidth = other.mEdgeFadeWidth;
    mEdgeFadeMinimum = other.mEdgeFadeMinimum;
    mVolumeInterpolateQuality = other.mVolumeInterpolateQuality;
}

void uColorCorrectFilter::Param::createToneCurveTexture() {
    // An existing row is kept, even if the colour mode has changed since; releaseResources() must
    // run first for a new one.
    if (mpToneMap) return;
    uint32_t width = 256, format = nDraw::kFormatA8R8G8B8;
    if (const sRender* render = sRender::getInstance(); render && render->isSrgbMode()) {
        width = 1024;
        const bool deep = render->getHDR() == 2 && (render->getRenderTargetFormats() & 4) != 0;
        format = deep ? nDraw::Scene::kFormat1010102 : nDraw::Scene::kFormatRGBA8Srgb;
    }
    mpToneMap = nDraw::Texture::init1D(width, 1, 1, format, nDraw::Buffer::kUsageRenderTarget, 0,
                                       nullptr, nullptr);
}

// Can be called repeatedly, since both pointers are null afterwards. The filter's destructor
// relies on this: Param's own destructor calls it again.
void uColorCorrectFilter::Param::releaseResources() {
    if (mpToneMap) {
        mpToneMap->release();
        mpToneMap = nullptr;
    }
    setVolumeTexture(nullptr);
}

void uColorCorrectFilter::Param::setVolumeTexture(rTexture* texture) {
    if (texture == mpVolumeColorCorrect) return;
    // The new reference is taken before the old one is dropped, so the new texture stays alive
    // even if the old one held the last reference to it.
    if (texture) texture->addRef();
    if (mpVolumeColorCorrect) mpVolumeColorCorrect->release();
    mpVolumeColorCorrect = texture;
}

// Sets the range and switches the distance fade with it: (0, 0) turns it off, (0, 50) on. The test
// looks at the bits, so -0.0 counts as set.
void uColorCorrectFilter::Param::setAttenuation(float start, float end) {
    mStartZ = start;
    mEndZ = end;
    mAttenuationEnable =
        (std::bit_cast<uint32_t>(start) != 0 || std::bit_cast<uint32_t>(end) != 0) ? 1 : 0;
}

// Works from the records in this block, whereas the filter's move() works from its corrector
// objects; both write mColorMatrix and the later call stands.
void uColorCorrectFilter::Param::updateMatrix() {
    mColorMatrix = combineCorrectors(mCorrector, kCorrectorCount);
}

// ---- the corrector object ----------------------------------------------------------------------

void uColorCorrectFilter::Corrector::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mEnable", kJxPropBool, &mEnable, 0);
    list->addVariable(this, "mType", kJxPropU32, &mType, 0);
    list->addVariable(this, "mFactor", kJxPropVector3, &mFactor, 0);
    // Read by the four level types alone, as the upper ends of their ranges.
    list->addVariable(this, "mFactor2", kJxPropVector3, &mFactor2, 0);
}

// ---- the filter --------------------------------------------------------------------------------

uColorCorrectFilter::uColorCorrectFilter() {
    mPriority = kDefaultPriority;
    // The colour mode at construction fixes the row's size and format. If creation gives null,
    // drawing goes on without the curves.
    mParam.createToneCurveTexture();
}

uColorCorrectFilter::~uColorCorrectFilter() {
    mParam.releaseResources();
}

namespace {

JxHermiteCurve getToneCurveRGBOf(void* owner, void* buffer) {
    (void)buffer;
    return static_cast<uColorCorrectFilter*>(owner)->getToneCurveRGB();
}

// The accessor form the property list calls: it fills the caller's buffer, which must have room
// for a whole curve, and returns it. The owner must be a uColorCorrectFilter, as the cast is
// unchecked.
const void* toneCurveGetter(void* owner, void* buffer) {
    *static_cast<JxHermiteCurve*>(buffer) = getToneCurveRGBOf(owner, buffer);
    return buffer;
}

void toneCurveSetter(void* owner, const void* value) {
    static_cast<uColorCorrectFilter*>(owner)->setToneCurveRGB(
        *static_cast<const JxHermiteCurve*>(value));
}

// The two distances go through the filter's own get and set methods instead of a member address,
// so whatever those methods do also applies to edits made through the list.
float startZGetter(void* owner) {
    return static_cast<uColorCorrectFilter*>(owner)->getStartZ();
}
void startZSetter(void* owner, float value) {
    static_cast<uColorCorrectFilter*>(owner)->setStartZ(value);
}
float endZGetter(void* owner) {
    return static_cast<uColorCorrectFilter*>(owner)->getEndZ();
}
void endZSetter(void* owner, float value) {
    static_cast<uColorCorrectFilter*>(owner)->setEndZ(value);
}

}  // namespace

void uColorCorrectFilter::registerProperties(JxPropertyList* list) {
    uFilter::registerProperties(list);
    list->addMarker("LinearCorrector", kJxPropGroup, 6);
    // One entry covers the whole array of kCorrectorCount corrector objects, which publish their
    // own fields.
    list->addVariable(this, "mCorrector", kJxPropClass, mCorrector, kJxPropAttrArray,
                      kCorrectorCount);
    list->addMarker("ToneCurve", kJxPropGroup, 6);
    // Not saved, because it is a shortcut to the three channel curves, which are saved under their
    // own names; writing it overwrites all three.
    list->addAccessor(this, "ToneCurveRGB", kJxPropHermiteCurve, &toneCurveGetter, &toneCurveSetter,
                      kJxPropAttrNoSave);
    list->addVariable(this, "mGamma", kJxPropVector3, &mParam.mGamma, 0);
    list->addVariable(this, "mpToneMap", kJxPropClassRef, &mParam.mpToneMap, kJxPropAttrNoSave | 1);
    list->addMarker("ChannelToneCurve", kJxPropGroup, 2);
    list->addVariable(this, "mToneCurveR", kJxPropHermiteCurve, &mParam.mToneCurveR, 0);
    list->addVariable(this, "mToneCurveG", kJxPropHermiteCurve, &mParam.mToneCurveG, 0);
    list->addVariable(this, "mToneCurveB", kJxPropHermiteCurve, &mParam.mToneCurveB, 0);
    list->addMarker("VolumeColorCorrect", kJxPropGroup, 2);
    list->addVariable(this, "mVolumeInterpolateQuality", kJxPropU32,
                      &mParam.mVolumeInterpolateQuality, 0);
    JxProperty volume;
    volume.initCustom(this, "mpVolumeColorCorrect", "resource", &mParam.mpVolumeColorCorrect, 0, 0);
    list->addProperty(volume);
    list->addMarker("3D", kJxPropGroup, 6);
    // This group covers the distance fade; the direction and edge fades get no entry here.
    list->addVariable(this, "mPos", kJxPropVector3, &mParam.mPos, 1);
    list->addAccessor(this, "mStartZ", kJxPropF32, &startZGetter, &startZSetter, 0);
    list->addAccessor(this, "mEndZ", kJxPropF32, &endZGetter, &endZSetter, 0);
    list->addVariable(this, "mAttenuationEnable", kJxPropU32, &mParam.mAttenuationEnable, 1);
}

void uColorCorrectFilter::setToneCurveRGB(const JxHermiteCurve& curve) {
    mParam.mToneCurveR = curve;
    mParam.mToneCurveG = curve;
    mParam.mToneCurveB = curve;
}

void uColorCorrectFilter::move() {
    // Local copies: the records inside mParam are left as they are, and only the combined matrix
    // is stored.
    CorrectorParam records[kCorrectorCount];
    for (uint32_t k = 0; k < kCorrectorCount; ++k) records[k] = mCorrector[k].toParam();
    mParam.mColorMatrix = combineCorrectors(records, kCorrectorCount);
}

void uColorCorrectFilter::draw(cDraw* context) {
    // Starts at full strength, so blending is needed only if one of the block's fades is enabled.
    // A null context or one without a scene records nothing.
    if (context && context->getScene()) drawColorCorrection(*context, *this, mParam, 1.0f);
}
