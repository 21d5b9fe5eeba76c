// Built-in programs of the software graphics device, present in the registry (gpu_shader.h) from
// the start. A blob runs one of them when its program name comment holds the name below.
// builtinShaderWriter gives a writer with the program's usual constant table, for the tools that
// write shader packages; the constant names there are defaults and may be renamed.
//
// Registers ("c" float constants, "s" samplers, "v" vertex inputs) and varyings:
//
// Vertex programs (inputs v0 position, v1 colour, v2 texture coordinate; outputs COLOR0 = v1,
// TEXCOORD0 = v2; an element missing from the declaration reads (0, 0, 0, 1)):
//   PassThroughVS  v0 = POSITION0, already in clip space (x, y, z, w); written unchanged.
//   ScreenVS       v0 = POSITIONT0: x, y in pixels of the render target (pixel centres at
//                  integers), z in 0..1, rhw (0 counts as 1).
//                  c0 = (2 / width, -2 / height, -1 - 2 * left / width, 1 + 2 * top / height) of
//                  the viewport; clip = (x * c0.x + c0.z, y * c0.y + c0.w, z, 1) / rhw. Table:
//                  "ScreenTransform" float4 c0.
//   TransformVS    v0 = POSITION0; c0-c3 = the world-view-projection matrix M of row vectors
//                  (clip = v0 * M) stored by columns: clip.x = dot(v0, c0), clip.y = dot(v0, c1),
//                  clip.z = dot(v0, c2), clip.w = dot(v0, c3).
//                  Table: "WorldViewProj" float4x4 column-major, c0-c3.
//   ScreenQuadVS   v0 = POSITION0 (x, y, u, v): clip (x, y, 0, 1), TEXCOORD0 (u, v, 0, 1), COLOR0
//                  white. No constants.
//   ClearQuadVS    v0 = POSITION0 (x, y, z, r), v1 = NORMAL0 (g, b, a): the seven floats of a
//                  clear quad. clip (x, y, z, 1), COLOR0 (r, g, b, a). No constants.
//   PrimitiveVS    Primitive vertices: v0 = POSITION0 (x, y, z), v1 = NORMAL0 the colour, v2 =
//                  TANGENT0 (u, v in texels, unused, alpha x 256 - 32768). clip = (x, y, z, 1) x
//                  M with c0-c3 the rows of M; TEXCOORD0 = (u * c4.x, v * c4.y); COLOR0 = the
//                  colour with alpha times max(0, (v2.w + 32768) / 256), at most 1.
//                  Table: "ViewProj" float4x4 c0-c3, "TexelSize" float4 c4. When the layout
//                  has v3 = BINORMAL0 (SHORT4: r in 1/4096 turns, corner x, corner y, unused),
//                  the corner turned by r is added in view space: clip.x += x' |column 0 of
//                  M|, clip.y += y' |column 1 of M| (a size billboard; plain vertices leave
//                  the corner 0).
//   SpriteBillboardVS  Billboards: v0..v2 as PrimitiveVS (every vertex the centre), v3 =
//                  BINORMAL0 (SHORT2: scale x 256 - 32768, rotation in 1/4096 turns - 32768),
//                  v4 = TEXCOORD0 (UBYTE4: corner x + 128, corner y + 128 in units of 4 texels);
//                  the corner, 4 (x, y) x scale world units turned by the rotation, is added in
//                  view space as for PrimitiveVS. Constants as PrimitiveVS.
//   AdhesionVS     Adhesion faces (vertex layout code 3: also polygon, polygon-strip, cloth and
//                  prim-model faces): v0 = POSITION0 (x, y, z), v1 = NORMAL0 the colour bytes in
//                  memory order (red, green, blue, alpha, as PrimitiveVS), v2 = TANGENT0
//                  (u x 4096, v x 4096, parameter, alpha x 256 - 32768), v3 = BINORMAL0 the
//                  normal bytes (x, y, z, 128 or 129 for a flipped bitangent), v4 = TEXCOORD0 the
//                  tangent bytes (x, y, z, parameter), bytes as 0-255. clip = (x, y, z, 1) x M
//                  with c0-c3 the rows of M; COLOR0 = (red, green, blue, alpha times
//                  max(0, (v2.w + 32768) / 256), at most 1); TEXCOORD0 = (u, v) / 4096; TEXCOORD1 =
//                  the normal, (b - 128) / 127.5 per axis, w -1 for a flipped bitangent, else 1;
//                  TEXCOORD2 = the tangent the same way, w the parameter. Table: "ViewProj"
//                  float4x4 c0-c3. The marks lie on the surfaces they were clipped from, so
//                  clip z is then lowered by kAdhesionDepthBias x clip w (depth after the divide
//                  less by that much): a depth-tested mark wins over its surface.
//   LitFaceVS      As AdhesionVS (without the depth bias), with COLOR0's rgb times a + (1 - a) min(1, |n . L|): n the
//                  decoded normal, L the fixed key light kLitFaceLight (world space, unit), a =
//                  kLitFaceAmbient; both sides of a face are lit alike. Table as AdhesionVS.
//   ImagePlaneVS   v0 = POSITION0 (x, y, u, v): clip (x, y, 0, 1); TEXCOORD0 = (u, v, 0, 1) x M
//   with
//                  the rows of M in c1-c4 (row vectors, translation in row 3); COLOR0 = c0.
//                  Table: "PlaneColour" float4 c0, "PlaneMatrix" float4x4 c1-c4.
//   PrimitiveScreenVS  As PrimitiveVS with x, y in pixels from the viewport's top-left corner:
//                  clip = (2 x c0.x - 1, 2 y c0.y + 1, 0, 1) (c0.x = 1 / width, c0.y =
//                  -1 / height). Table: "Viewport" float4 c0, "TexelSize" float4 c4.
//   RibbonScreenVS  As PrimitiveScreenVS, with v3 = BINORMAL0 (SHORT2: signed width x 16,
//                  unused) and v4 = TEXCOORD0 (UBYTE4: the strip's direction x, y as (d + 1) x
//                  127.5): the vertex moves by width / 2 pixels along (-dy, dx), d normalised
//                  (left as it is below length 0.5), so a pair of widths -w, +w spans a band w
//                  wide. A width of 0 (or no such elements) draws as PrimitiveScreenVS.
//                  Constants as PrimitiveScreenVS.
//   LineScreenVS   As PrimitiveScreenVS with the texture coordinates in 1/4096 of the texture:
//                  TEXCOORD0 = (u, v) / 4096. Table: "Viewport" float4 c0.
//
// Pixel programs (write one colour; the alpha test, blending and the write are the device's):
//   TexturedPS        s0 sampled at TEXCOORD0.xy, times COLOR0 (all four channels).
//                     Table: "Texture" sampler2D s0.
//   VertexColourPS    COLOR0. No constants.
//   TexturedLinearPS, VertexColourLinearPS  As TexturedPS and VertexColourPS with the rgb of the
//                     texel and of COLOR0 taken as sRGB values and decoded to linear colour
//                     (decodeSrgb) before the product; alpha unchanged.
//   PackedDepthTexturedPS, PackedDepthVertexColourPS, PackedDepthTexturedLinearPS,
//   PackedDepthVertexColourLinearPS  The programs above for a readable depth texture: their
//                     alpha (and so the alpha test's choice of pixels) with the packed depth of
//                     the pixel in rgb (gpu_packed_depth.h). Tables as the programs'.
//   ConstantColourPS  c0. Table: "Colour" float4 c0.
//   CopyGammaPS       s0 sampled at TEXCOORD0.xy; rgb = pow(rgb, c0.x) (within 1e-4 relative for
//                     values above 2^-32 and below 256, std::pow elsewhere; c0.x = 1 copies), alpha
//                     as sampled. Table: "Source" sampler2D s0, "Gamma" float c0.
//   CopyGammaSrgbPS   CopyGammaPS, then rgb clamped to 0..1 and encoded from linear to sRGB
//                     (encodeSrgb). Table as CopyGammaPS.
//   PaletteLookupPS   Index texture s0 sampled at TEXCOORD0.xy with its own filter (bind it with
//                     point filtering); c0 = (index scale, index base, palette width, palette
//                     height). index = floor(s0.r * c0.x + 0.5) + c0.y, clamped to 0 .. W * H - 1
//                     with W = max(1, floor(c0.z)), H = max(1, floor(c0.w)); c0.x is 255 for 8-bit
//                     index formats (L8, A8L8), 65535 for 16-bit ones (L16). Palette entry e is
//                     texel (e mod W, e div W) of the palette texture s1, read at its centre with
//                     lod 0 (bind it with point filtering). Output = palette colour times COLOR0.
//                     Table: "IndexTexture" sampler2D s0, "PaletteTexture" sampler2D s1,
//                     "PaletteParams" float4 c0.
//   ColourCorrectPS   s0 sampled at TEXCOORD0.xy is the source colour S. C = (S.rgb, 1) x M with
//   the
//                     rows of M in c0-c3, each channel clamped to 0..1; C' = S + (C - S) x c5.w;
//                     rgb = pow(C', c4.xyz) per channel (c4 holds the reciprocals 1/g of the
//                     effective gamma g; the power within 1e-4 relative as GammaTable gives
//                     it); alpha as sampled. Table: "Source" sampler2D s0,
//                     "ColourMatrix" float4x4 c0-c3, "ColourGamma" float4 c4, "ColourStrength"
//                     float4 c5.
//   ColourToneCurvePS As ColourCorrectPS, with C's channels looked up in the tone-curve row s1
//                     (channel k of the texel at u = C.k, v = 0.5) before the strength.
//                     Table as ColourCorrectPS plus "ToneCurve" sampler2D s1.
//   ColourVolumePS    As ColourCorrectPS, with C replaced by the volume texture s1 sampled at
//                     (C.r, C.g, C.b) mapped onto the texel centres ((c (n - 1) + 0.5) / n on an
//                     axis of n texels) before the strength. Table as ColourCorrectPS plus
//                     "ColourVolume" sampler3D s1.
//   ImagePlaneCubePS  The cube texture s0 sampled along d = (2u - 1) R0 + (1 - 2v) R1 + R2 (u, v =
//                     TEXCOORD0.xy; R0-R2 = c0.xyz-c2.xyz: the camera's right, up and forward axes
//                     in the world), times COLOR0: a 90-degree view ahead of the camera. Table:
//                     "Picture" samplerCUBE s0, "BackdropRows" float4 c0-c2.
//   ImagePlane<Mode>PS, ImagePlaneCube<Mode>PS  The picture P (as TexturedPS, or as
//   ImagePlaneCubePS
//                     for the cube forms) combined with the copy of the target D (s1 read at the
//                     pixel's centre): rgb = D + (f(P, D) - D) x P.a, alpha D.a, with f by mode:
//                     Multiply P D; Screen 1 - (1 - P)(1 - D); Overlay (D < 0.5 ? 2 P D : 1 - 2 (1
//                     - P)(1 - D)); Darken min; Lighten max; Difference |P - D|; Add min(P + D, 1);
//                     Subtract max(D - P, 0); HardLight (P < 0.5 ? 2 P D : 1 - 2 (1 - P)(1 - D));
//                     Exclusion P + D - 2 P D. Table adds "TargetCopy" sampler2D s1.
//   MoviePS           A movie picture from its planes: Y = s0, Cb = s1, Cr = s2 sampled at
//                     TEXCOORD0.xy (each 8-bit plane's value read from alpha, A8, or red, L8,
//                     whichever is larger), BT.601 limited range: R = 1.164383 (Y - 16) +
//                     1.596027 Cr', G = 1.164383 (Y - 16) - 0.391762 Cb' - 0.812968 Cr', B =
//                     1.164383 (Y - 16) + 2.017232 Cb' (Cb' = Cb - 128, Cr' = Cr - 128, in 0-255),
//                     each clamped to 0..1; alpha 1. Table: "Luma", "ChromaU", "ChromaV"
//                     sampler2D s0-s2.
//   ToneCurveBakePS   rgb = the tone curve of c0-c7 (register k = (key x_k, value y_k)) at
//                     TEXCOORD0.x, evaluated as the engine's hermite curves are; alpha 1.
//                     Table: "CurveKeys" float4 c0-c7.
//
// Textures are sampled with the level of detail of the span's TEXCOORD0 derivatives; rows of a span
// whose coordinates step evenly use Sampler::sampleRow2D when that reads the same level and filter.
// A sampler slot holding null reads (0, 0, 0, 1).
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "os/gpu/gpu_program.h"
#include "os/gpu/gpu_shader.h"

namespace gpu {

inline constexpr std::string_view kPassThroughVS = "PassThroughVS";
inline constexpr std::string_view kScreenVS = "ScreenVS";
inline constexpr std::string_view kTransformVS = "TransformVS";
inline constexpr std::string_view kScreenQuadVS = "ScreenQuadVS";
inline constexpr std::string_view kClearQuadVS = "ClearQuadVS";
inline constexpr std::string_view kPrimitiveVS = "PrimitiveVS";
inline constexpr std::string_view kPrimitiveScreenVS = "PrimitiveScreenVS";
inline constexpr std::string_view kRibbonScreenVS = "RibbonScreenVS";
inline constexpr std::string_view kLineScreenVS = "LineScreenVS";
inline constexpr std::string_view kAdhesionVS = "AdhesionVS";
// 2^-16: at the default near plane (16) a tenth of a unit 300 units away, a unit at 1000.
inline constexpr float kAdhesionDepthBias = 1.0f / 65536.0f;
inline constexpr std::string_view kLitFaceVS = "LitFaceVS";
// LitFaceVS's key light (a unit vector toward the light, from above, right and front) and its
// ambient floor.
inline constexpr float kLitFaceLight[3] = {0.3584f, 0.7767f, 0.5178f};
inline constexpr float kLitFaceAmbient = 0.35f;
inline constexpr std::string_view kSpriteBillboardVS = "SpriteBillboardVS";
inline constexpr std::string_view kTexturedPS = "TexturedPS";
inline constexpr std::string_view kVertexColourPS = "VertexColourPS";
inline constexpr std::string_view kTexturedLinearPS = "TexturedLinearPS";
inline constexpr std::string_view kVertexColourLinearPS = "VertexColourLinearPS";
inline constexpr std::string_view kPackedDepthTexturedPS = "PackedDepthTexturedPS";
inline constexpr std::string_view kPackedDepthVertexColourPS = "PackedDepthVertexColourPS";
inline constexpr std::string_view kPackedDepthTexturedLinearPS = "PackedDepthTexturedLinearPS";
inline constexpr std::string_view kPackedDepthVertexColourLinearPS = "PackedDepthVertexColourLinearPS";
inline constexpr std::string_view kConstantColourPS = "ConstantColourPS";
inline constexpr std::string_view kCopyGammaPS = "CopyGammaPS";
inline constexpr std::string_view kCopyGammaSrgbPS = "CopyGammaSrgbPS";
inline constexpr std::string_view kMoviePS = "MoviePS";
inline constexpr std::string_view kPaletteLookupPS = "PaletteLookupPS";
inline constexpr std::string_view kImagePlaneVS = "ImagePlaneVS";
inline constexpr std::string_view kColourCorrectPS = "ColourCorrectPS";
inline constexpr std::string_view kColourToneCurvePS = "ColourToneCurvePS";
inline constexpr std::string_view kColourVolumePS = "ColourVolumePS";
inline constexpr std::string_view kToneCurveBakePS = "ToneCurveBakePS";
inline constexpr std::string_view kImagePlaneCubePS = "ImagePlaneCubePS";
// The image plane's combining modes, in the order of its variants.
inline constexpr std::string_view kImagePlaneModes[10] = {
    "Multiply",   "Screen", "Overlay",  "Darken",    "Lighten",
    "Difference", "Add",    "Subtract", "HardLight", "Exclusion"};
// "ImagePlane<Mode>PS" or "ImagePlaneCube<Mode>PS" of mode 0-9.
std::string imagePlaneModeProgram(uint32_t mode, bool cube);

// The tone-curve value ToneCurveBakePS writes: eight keys (positions ascending in 0..1, keys past
// the last real one at 1), value clamped to 0..1.
float toneCurveValue(const float (*keys)[4], float x);

struct BuiltinProgram {
    std::string_view name;
    ShaderStage stage;
    VertexProgramFactory vertex;  // set for vertex programs
    PixelProgramFactory pixel;    // set for pixel programs
};

// The one program object of a program class, for the factories of the table below.
template <typename P>
const VertexProgram* vertexSingleton() {
    static const P program;
    return &program;
}
template <typename P>
const PixelProgram* pixelSingleton() {
    static const P program;
    return &program;
}

// Every built-in program, vertex programs first.
std::span<const BuiltinProgram> builtinPrograms();

// A writer for a blob of the built-in program with its usual constant table; none for other names.
std::optional<ShaderBlobWriter> builtinShaderWriter(std::string_view name);

// The sRGB encoding of a linear value clamped to 0..1 (12.92 x up to 0.0031308, else
// 1.055 x^(1/2.4) - 0.055), the power within 1e-4 relative as GammaTable gives it.
float encodeSrgb(float linear);
// The linear value of an sRGB value clamped to 0..1 (x / 12.92 up to 0.04045, else
// ((x + 0.055) / 1.055)^2.4), the power within 1e-4 relative.
inline float decodeSrgb(float encoded);

// x^gamma through a table over 40 octaves (2^-32 .. 2^8) of 128 linear segments each, as
// CopyGammaPS applies it. Values outside the table, zero, negatives and NaN go to std::pow.
class GammaTable {
public:
    explicit GammaTable(float gamma);
    float gamma() const { return gamma_; }
    float apply(float x) const {
        if (!(x >= 0x1p-32f && x < 0x1p8f)) return outside(x);
        const uint32_t bits = std::bit_cast<uint32_t>(x);
        const int exponent = int(bits >> 23) - 127;
        const uint32_t index = (uint32_t(exponent - kMinExponent) << kSegmentBits) |
                               ((bits >> (23 - kSegmentBits)) & ((1u << kSegmentBits) - 1));
        const float t = float(bits & ((1u << (23 - kSegmentBits)) - 1)) *
                        (1.0f / float(1u << (23 - kSegmentBits)));
        return table_[index] + (table_[index + 1] - table_[index]) * t;
    }

    // The layout apply reads, for callers that look several tables up at once: x from 2^-32 up
    // to 2^8 (exclusive), segment (exponent - kMinExponent) << kSegmentBits | the top
    // kSegmentBits of the mantissa, interpolated by the rest of the mantissa.
    static constexpr int kMinExponent = -32;
    static constexpr int kMaxExponent = 8;
    static constexpr int kSegmentBits = 7;
    const float* entries() const { return table_; }

private:
    float outside(float x) const;  // std::pow
    static constexpr int kEntries = ((kMaxExponent - kMinExponent) << kSegmentBits) + 1;
    float gamma_;
    float table_[kEntries];
};

// Inline: the programs decode pixel by pixel.
inline float decodeSrgb(float encoded) {
    static const GammaTable table(2.4f);
    const float v = encoded > 0.0f ? (encoded < 1.0f ? encoded : 1.0f) : 0.0f;
    return v <= 0.04045f ? v * (1.0f / 12.92f) : table.apply((v + 0.055f) * (1.0f / 1.055f));
}

}  // namespace gpu
