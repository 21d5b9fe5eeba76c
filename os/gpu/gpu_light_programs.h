// Built-in programs of the software graphics device for the engine's lights: lit meshes drawn
// forward with one light and the approximate (spherical-harmonic) term, the G-buffer and the
// combining pass of deferred lighting, and the light volumes that add each light into the
// light-accumulation target.
//
// Light block (c0-c11, 12 registers as the lights fill them):
//   c0 position (capsule: first end point), c1 the way the light shines (spot), the direction
//   towards the light (infinite, cuboid) or the second end point (capsule), c2 colour, c3 falloff
//   (start, 1 / (end - start), cone cosine, 1 / cone edge width; cuboid: wrap, inner wrap,
//   rise end, fall start as fractions of the box depth), c5-c7 the world-to-range-box rows
//   (range-limited variants), c8-c11 the cuboid's world-to-box projection (rows).
// Lighting is Lambert's: colour x max(0, n . L) x falloff. Falloff of point, spot and capsule
// lights: saturate(1 - (d - start) x c3.y) times, for spot lights, saturate((k - c3.z) x c3.w)
// with k the cosine between the spot axis and the direction from the light. A range-limited
// light adds nothing outside its box (|local| > 1 on any axis).
//
// Ambient block (c12-c20): c12 ambient colour, c13 attenuation factors, c14-c20 the irradiance
// polynomial (cAr, cAg, cAb, cBr, cBg, cBb, cC): E(n) = cA . (n, 1) + cB . (nx ny, ny nz, nz nz, nz
// nx) + cC (nx nx - ny ny) per channel.
//
// Vertex programs:
//   LitMeshVS       v0 = POSITION0 (x, y, z, 1), v1 = NORMAL0 (nx, ny, nz, 0), v2 = TANGENT0 the
//                   colour. c0-c3 the rows of the view-projection matrix, c4-c6 the world rows
//                   (world.k = c(4+k) . (x, y, z, 1)). COLOR0 the colour, TEXCOORD0 the world
//                   position, TEXCOORD1 the world normal, TEXCOORD2 the clip position.
//                   Table: "CameraViewProj" float4x4 c0-c3, "WorldRows" float3x4 c4-c6.
//   LightVolumeVS   v0 = POSITION0 of the unit shape; clip = world(v0) x view-projection, with
//                   the registers of LitMeshVS. Table as LitMeshVS.
// Pixel programs:
//   LightForward<Kind>PS  COLOR0 x (light + ambient E(n)), alpha COLOR0.a; Kind is Ambient (no
//                   light), Infinite, Point, PointRange, Spot, SpotRange, Capsule or Cuboid;
//                   then the tone map (gpu_tone_operators.h) of c21: the exposure alone, or in
//                   the forms LightForward<Kind>Tone<N>PS the operator N (1 clamp, 2 Reinhard,
//                   3 exponential, 4 filmic). Table: "LightBlock" float4[12] c0-c11,
//                   "AmbientBlock" float4[9] c12-c20, "ToneMap" float4 c21.
//   LightGBufferPS  (n x 0.5 + 0.5, 1): the normal into the G-buffer.
//   LightGBufferDepthPS  The translucent G-buffer's surfaces: output 0 as LightGBufferPS, output 1
//                   the pixel's depth packed as LightDepthPS packs it, so that the translucent
//                   lights find each surface where it is rather than at the opaque depth behind
//                   it. One target bound: output 0 alone.
//   LightDepthPS    The depth z / w of the pixel's clip position (VaryingClipPosition, so
//                   behind any vertex program) packed into red, green and blue (packDepth): the
//                   readable depth of the deferred passes, an 8-bit colour texture.
//   LightCombinePS  COLOR0 x (s0 read at the pixel's centre + ambient E(n)): the accumulated
//                   light; then the tone map of c21 as the forward programs (LightCombineTone<N>PS
//                   the operator N). Table: "LightAccumulation" sampler2D s0, "AmbientBlock"
//                   c12-c20, "ToneMap" float4 c21.
//   LightDeferred<Kind>PS  The light at the pixel: the normal from the G-buffer s0, the world
//                   position from the packed depth s1 (both read at the pixel's centre, the target
//                   covering the whole texture) through the inverse view-projection c12-c15;
//                   white surfaces. Pixels the G-buffer holds nothing for (alpha 0) are killed.
//                   The accumulated light is not tone mapped: the combining pass maps the sum.
//                   Table: "GBuffer" sampler2D s0, "DepthMap" sampler2D s1, "LightBlock" c0-c11,
//                   "CameraInvViewProj" float4x4 c12-c15.
//   LightDeferred<Kind>Mask<Groups>PS  The deferred light of the kind (as above) darkened by the
//                   scene's light mask s2, read at the pixel's centre: the shadow units and the
//                   projection shadows of shadow group 0 leave their darkness (0 lit .. 1 dark) in
//                   its red channel, those of group 1 in its green. Groups 0 (Mask0) multiplies the
//                   light by 1 - saturate(w0 x red), groups 1 (Mask1) by 1 - saturate(w1 x green),
//                   both (Mask01) by the first factor and then the second; w0 and w1 are the light
//                   block's shadow weights (c0.w and c1.w). Without a mask (or outside it, read as
//                   0) the light is left as it is. The translucent light pass draws the same
//                   programs with the translucent G-buffer and its packed depth bound in s0 and s1.
//                   Table: "GBuffer" s0, "DepthMap" s1, "LightMask" s2, "LightBlock" c0-c11,
//                   "CameraInvViewProj" c12-c15.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "os/gpu/gpu_builtin_programs.h"
#include "os/gpu/gpu_tone_operators.h"

namespace gpu {

inline constexpr std::string_view kLitMeshVS = "LitMeshVS";
inline constexpr std::string_view kLightVolumeVS = "LightVolumeVS";
inline constexpr std::string_view kLightGBufferPS = "LightGBufferPS";
inline constexpr std::string_view kLightGBufferDepthPS = "LightGBufferDepthPS";
inline constexpr std::string_view kLightCombinePS = "LightCombinePS";
inline constexpr std::string_view kLightDepthPS = "LightDepthPS";
// The opaque depth (sampler 0, read at the pixel) packed into the second target, the first
// written (0, 0, 0, 0): a translucent G-buffer starts with the scene's depth behind every pixel
// and no surface (zero coverage, which the deferred lights skip). A depth map of 8-bit colour
// holds the depth packed already: its three bytes are copied as they are; a depth-stencil map's
// depth is packed.
inline constexpr std::string_view kLightDepthCopyPS = "LightDepthCopyPS";

// The forward and combining programs' tone-map block, after the ambient block.
inline constexpr uint32_t kLightToneMapRegister = 21;

// The light shapes the programs compute, in the order of their variants.
enum class LightShape : uint8_t {
    Ambient,
    Infinite,
    Point,
    PointRange,
    Spot,
    SpotRange,
    Capsule,
    Cuboid,
};
inline constexpr uint32_t kLightShapeCount = 8;

// "LightForward<Kind>PS" (with the operator's suffix before "PS") and "LightDeferred<Kind>PS"
// ("Ambient" has no deferred form); "LightCombinePS" with the operator's suffix.
std::string lightForwardProgram(LightShape shape, ToneOperator op = ToneOperator::Exposure);
std::string lightCombineProgram(ToneOperator op);
std::string lightDeferredProgram(LightShape shape);

// The light-mask channels a deferred light reads, by which of its shadow weights are above 0.
enum class LightMaskGroups : uint8_t { Group0, Group1, Both };
inline constexpr uint32_t kLightMaskGroupsCount = 3;
// "LightDeferred<Kind>Mask0PS", "...Mask1PS", "...Mask01PS" ("Ambient" has none).
std::string lightDeferredMaskedProgram(LightShape shape, LightMaskGroups groups);
// Darkens the lights of pixels 0 .. count - 1 (pixel i at (x + i, y)) by the light mask as the
// masked programs do, the pixels whose killed byte is 0 only (the others left as they are).
// With the deferred lanes on and AVX2 present the mask's factors are worked out eight pixels at
// a time, each lane the one-pixel operations.
void applyLightMask(LightMaskGroups groups, const float (*block)[4], const Sampler* mask, int32_t x, int32_t y,
                    uint32_t count, float (*colours)[4], const uint8_t* killed);

// Whether the forward ambient and infinite programs shade eight pixels at a time with AVX2 where
// the processor has it (on by default; off, they shade spans four pixels at a time and decline
// runs, the reference form the lanes match bit for bit); answers the previous setting.
bool setForwardLightLanes(bool on);
// Whether LitMeshVS and LightVolumeVS compute four components of a point at a time (on by
// default where SSE2 is; off, one at a time, the reference form the lanes match bit for bit);
// answers the previous setting.
bool setMeshVertexLanes(bool on);
// Whether the deferred light programs and the combining programs shade eight pixels at a time
// with AVX2 where the processor has it (on by default; off, one pixel at a time through
// DeferredSurface::at, evaluateLight and evaluateAmbient, the reference form the lanes match bit
// for bit); answers the previous setting.
bool setDeferredLightLanes(bool on);
// Whether those lanes go sixteen pixels at a time with AVX-512 (F, BW and DQ) where the
// processor has it (on by default; off, eight at a time with AVX2, which the sixteen-pixel forms
// match bit for bit); answers the previous setting.
bool setDeferredLightLanes16(bool on);

// The light programs, registered with the built-in ones.
std::span<const BuiltinProgram> lightPrograms();
// Adds the usual constant table of a light program to a writer; false for other names.
bool addLightProgramConstants(std::string_view name, ShaderBlobWriter& writer);

// Lambert light of one block at a world position and unit normal (rgb).
void evaluateLight(LightShape shape, const float (*block)[4], const float position[3],
                   const float normal[3], float out[3]);
// A texture read at pixel centres, the target covering the texture (reads clamped to its
// edges): level 0 of A8R8G8B8 and X8R8G8B8 textures straight from its bytes, each byte over 255
// as the sampler reads it; other textures through the sampler.
class PixelTexels {
public:
    explicit PixelTexels(const Sampler* s);
    // The texel's bytes (blue, green, red, alpha) at (x, y); null where the sampler reads them.
    const uint8_t* bytes(int32_t x, int32_t y) const;
    void read(int32_t x, int32_t y, float out[4]) const;
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    // The bytes of texels x .. x + count - 1 of row y when they are all inside the texture and
    // read straight from its bytes; null otherwise (bytes and read then clamp or sample).
    const uint8_t* rowBytes(int32_t x, int32_t y, uint32_t count) const;
    // Whether the texture is X8R8G8B8 (alpha read as 1).
    bool opaque() const { return xrgb_; }

private:
    const Sampler* sampler_ = nullptr;
    const uint8_t* base_ = nullptr;
    size_t pitch_ = 0;
    bool xrgb_ = false;
    int32_t width_ = 0, height_ = 0;
};

// A stretch of a deferred light's pixels in lanes, each channel and coordinate an array of its
// own: the light's colour (rgb), the world position and whether the pixel has a surface (-1) or
// not (0). The arrays run to a whole group of eight past the stretch's end; the lanes past it
// hold no surface, colour 0 and the origin.
struct DeferredStretch {
    static constexpr uint32_t kPixels = 64;
    alignas(32) float colour[3][kPixels];
    alignas(32) float position[3][kPixels];
    alignas(32) int32_t surface[kPixels];
    // Pixels 0 .. count - 1 as DeferredSurface::light writes them: the colour (alpha 1) of a
    // pixel with a surface, killed set to 1 for the others (their colours left as they were).
    void store(uint32_t count, float (*colours)[4], uint8_t* killed) const;
};

// The surfaces a deferred light pass lights, by pixel: at pixel (x, y) the world position from
// the packed depth texture through the inverse view-projection rows and the unit normal from the
// G-buffer, both read at the pixel's centre.
class DeferredSurface {
public:
    DeferredSurface(const Sampler* gbuffer, const Sampler* depth) : gbuffer_(gbuffer), depth_(depth) {}
    // False where the G-buffer holds nothing (alpha 0) or the position is undefined.
    bool at(const float (*invViewProj)[4], int32_t x, int32_t y, float position[3], float normal[3]) const;
    // The light of a block of the shape on pixels x .. x + count - 1 of row y, each as at and
    // evaluateLight give it: the colour (rgb, alpha 1) of a pixel with a surface, killed set to 1
    // for the others (left as it was otherwise) and, where positions is not null, the world
    // position of each pixel with a surface.
    void light(LightShape shape, const float (*block)[4], const float (*invViewProj)[4], int32_t x, int32_t y,
               uint32_t count, float (*colours)[4], float (*positions)[3], uint8_t* killed) const;
    // The same light and positions of pixels x .. x + count - 1 (8 .. DeferredStretch::kPixels
    // of them) in a stretch's lanes, the same floats; false (the stretch untouched) where the
    // eight-pixel lanes do not compute the shape or the rows are not read from their bytes.
    bool lightStretch(LightShape shape, const float (*block)[4], const float (*invViewProj)[4], int32_t x, int32_t y,
                      uint32_t count, DeferredStretch& out) const;
    // The same light (without positions), then darkened by the light mask as applyLightMask
    // darkens it; the lanes (on, with AVX2) darken each eight pixels as they light them.
    void lightMasked(LightShape shape, LightMaskGroups groups, const float (*block)[4], const float (*invViewProj)[4],
                     const Sampler* mask, int32_t x, int32_t y, uint32_t count, float (*colours)[4],
                     uint8_t* killed) const;

private:
    PixelTexels gbuffer_, depth_;
};
// Depth in 0..1 as 24 bits in red, green and blue of an 8-bit colour (alpha 1), and back.
void packDepth(float depth, float out[4]);
float unpackDepth(const float texel[4]);
// The combining programs' colours before the tone map, for a span behind LitMeshVS: COLOR0 x
// (the accumulated light of `light` read at the pixel's centre + the ambient term E(n) of
// `ambient`), alpha COLOR0's, each channel then times scale's (where scale is not null: a
// material's base colour, the product rounded after the sum's); eight pixels at a time where the
// deferred lanes are on.
void combineAccumulatedLight(const Sampler* light, const float (*ambient)[4], const PixelSpan& span,
                             float (*colours)[4], const float* scale = nullptr);
// The same colours of a run's pixels (PixelRun, its COLOR0 not scaled), the values the run
// describes, bit for bit; false (nothing written) where the deferred lanes are off or the run's
// COLOR0 is scaled, for the device to interpolate the span and call shade.
bool combineAccumulatedLightRun(const Sampler* light, const float (*ambient)[4], const PixelRun& run,
                                float (*colours)[4], const float* scale = nullptr);
// The ambient term E(n) of an ambient block (9 registers).
void evaluateAmbient(const float (*block)[4], const float normal[3], float out[3]);

}  // namespace gpu
