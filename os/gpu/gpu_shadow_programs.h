// Built-in programs of the software graphics device for shadow maps: the caster, which writes
// the light-clip depth of lit-mesh vertices into a shadow map, and the receivers, which light a
// lit mesh by the shadow's own light and darken it where the map holds a nearer caster.
//
// Caster (ShadowCasterPS, after LitMeshVS drawn with the light camera): depth d = z / w of
// TEXCOORD2 plus the caster bias c0.x and the slope bias c0.y times the depth's larger screen
// slope; the colour (d, d x d, 0, 1): an R32F map keeps the depth, a G16R16 map the two VSM
// moments. Table: "ShadowCasterBias" float4 c0.
//
// Receivers (ShadowReceive<Filter>PS, after LitMeshVS): c0 the shadow-kind block (x the kind
// code: 0 light-space, 1 stable, 2 uniform, directional, 3 spot, 4 point: its cube atlas read by
// the face the light's direction leaves through, floats 64-67 the face margin and drawn size, 91
// the faces' near clip; y the maps: 2 or 3 stacked
// cascades of the light-space and stable kinds, whose receiver matrices follow at floats 28 and
// 44 and of which the first whose band of the map holds the point is read), c1-c23 the 92 floats of the receiver block: light
// position 0-2, light direction 5-7 (directional: the direction the light travels), the
// receiver texture matrix 12-27 (rows; world (x, y, z, 1) times it gives u, v, depth and w of
// the map), the spot's range fade 60-61 and cone cosines 62-63, map size 68-71, VSM epsilon 87
// and power 88, shadow strength 90 (spot kinds). s0 the shadow map (point sampled; the VSM
// program filters linearly itself). The colour is COLOR0 x 0.5 x Lambert x lit, where lit is 1 outside
// the map and otherwise the filter's share of unshadowed samples (strength-weighted): Hard one
// texel, Pcf1 the four texels round the point weighted bilinearly, Pcf2 nine of those 2 x 2
// kernels one texel apart, Wide 25, Vsm Chebyshev's bound from the moments. The colour adds
// to what the lit mesh's ambient pass left (the programs draw with additive blending).
// Table: "ShadowKind" float4 c0, "ShadowReceiver" float4[23] c1-c23, "ShadowMap" sampler2D s0.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "os/gpu/gpu_builtin_programs.h"
#include "os/gpu/gpu_light_programs.h"

namespace gpu {

inline constexpr std::string_view kShadowCasterPS = "ShadowCasterPS";
inline constexpr std::string_view kShadowReceiveHardPS = "ShadowReceiveHardPS";
inline constexpr std::string_view kShadowReceivePcf1PS = "ShadowReceivePcf1PS";
inline constexpr std::string_view kShadowReceivePcf2PS = "ShadowReceivePcf2PS";
inline constexpr std::string_view kShadowReceiveWidePS = "ShadowReceiveWidePS";
inline constexpr std::string_view kShadowReceiveVsmPS = "ShadowReceiveVsmPS";
// Shadow-map blur along u or v: up to eleven taps, offsets in x of c1-c11, weights in x of
// c12-c22 (the blur-tap block's registers), each read clamped to the rectangle c0 (uL, vT, uR, vB).
// Table: "Source" s0, "BlurTaps" float4 c0-c22.
inline constexpr std::string_view kShadowBlurHorizontalPS = "ShadowBlurHorizontalPS";
inline constexpr std::string_view kShadowBlurVerticalPS = "ShadowBlurVerticalPS";
inline constexpr uint32_t kShadowBlurMaxTaps = 11;
inline constexpr uint32_t kShadowBlurRegisters = 1 + 2 * kShadowBlurMaxTaps;
// Projection texture (ProjectionTexturePS, drawn over the screen or the projection volume's
// footprint): the texture s0 projected onto the scene whose depth s1 holds: the first channel of
// a depth or float texture (D24S8 reads as (d, d, d, 1), R32F as d), or packed (packDepth) in an
// 8-bit colour texture (A8R8G8B8, X8R8G8B8, as the deferred passes write it), read at the
// pixel's centre (the target covering the whole texture). The scene point is the pixel's
// position (viewport of the depth texture's size) and depth through the camera's inverse
// view-projection c7-c10 (rows); world (x, y, z, 1) times the projection rows c1-c4 gives (s, t,
// q, w): texture coordinates (s / w, t / w) plus the offset c5.xy, projector depth d = q / w.
// A point behind the projector (w <= 0) or with d outside c6.x .. c6.y is killed, as one outside
// the texture (u or v outside 0..1 after the offset) unless c5.z (the wrap) is at least 0.5,
// where the coordinates repeat. Colour: the texel (read at level 0) times c0 times the fade
// saturate(d / c6.z) (1 for c6.z <= 0) x saturate((1 - d) / (1 - c6.w)) (1 for c6.w >= 1).
// c5.w is not read. Table: "ProjectedTexture" s0, "SceneDepth" s1, "Projection" float4[7] c0-c6,
// "CameraInvViewProj" float4x4 c7-c10.
inline constexpr std::string_view kProjectionTexturePS = "ProjectionTexturePS";
inline constexpr uint32_t kProjectionInvViewProjFirst = 7;
inline constexpr uint32_t kShadowReceiverFirst = 1;
inline constexpr uint32_t kShadowReceiverRegisters = 23;
// The receivers' tone-map block (gpu_tone_operators.h): they add light over what the lit pass
// drew, so they apply its exposure alone (c25.w), whatever the operator. After the models'
// tint register (gpu_model_programs.h, c24). Table: "ToneMap" float4 c25.
inline constexpr uint32_t kShadowToneMapRegister = 25;
// The deferred-term flag (x): where the shadow's term was drawn into the light mask before its
// receivers, the lights that read the mask have taken it and the receivers add nothing (every
// pixel killed). Table: "ShadowDeferred" float4 c26.
inline constexpr uint32_t kShadowTermTakenRegister = 26;

enum class ShadowFilter : uint8_t { Hard, Pcf1, Pcf2, Wide, Vsm };

// Shadowed deferred lights (LightDeferred<Kind>Shadow<Filter>PS, Kind Point, PointRange, Spot,
// SpotRange, Infinite, Capsule or Cuboid): the deferred light program of the kind
// (gpu_light_programs.h: s0 the G-buffer, s1 the packed depth, c0-c11 the light block, c12-c15
// the camera's inverse view-projection), its colour times 1 - strength x (1 - share) where the
// main shadow's map s2 holds the pixel's world position: share the filter's share of unshadowed
// samples as the receivers above work it out (the shadow-kind block c16 choosing single map,
// stacked cascades or cube atlas), strength the receiver block's float 90 for the spot and point
// shadow kinds, 1 for the others; the receiver block in c17-c39. Outside the map, or without a
// map, the light is left as it is. Table: "GBuffer" s0, "DepthMap" s1, "ShadowMap" s2,
// "LightBlock" c0-c11, "CameraInvViewProj" c12-c15, "ShadowKind" c16, "ShadowReceiver"
// float4[23] c17-c39.
inline constexpr uint32_t kDeferredInvViewProjFirst = 12;
inline constexpr uint32_t kDeferredShadowKindRegister = 16;
inline constexpr uint32_t kDeferredShadowReceiverFirst = 17;
std::string lightDeferredShadowedProgram(LightShape shape, ShadowFilter filter);

// The screen-space shadow term (ShadowTerm<Filter>PS, a full-screen quad into the light mask):
// at each pixel the world position from the scene's depth s1 (packed in an 8-bit colour texture
// as the deferred passes write it, or a depth or float texture's first channel; the far plane's
// depth 1 and beyond is no surface) through the camera's inverse view-projection c24-c27, placed
// as the deferred lights place their pixels; there the share of unshadowed samples of the main
// shadow's map s0 as the receivers above work it out (the shadow-kind block c0, the receiver
// block c1-c23), and the darkness strength x (1 - share) in all four channels, strength the
// receiver block's float 90 for the spot and point kinds, 1 for the others. Pixels without a
// surface, outside the map or with no darkness are killed. Table: "ShadowMap" s0, "DepthMap"
// s1, "ShadowKind" c0, "ShadowReceiver" float4[23] c1-c23, "CameraInvViewProj" c24-c27.
inline constexpr uint32_t kShadowTermInvViewProjFirst = 24;
std::string shadowTermProgram(ShadowFilter filter);

std::span<const BuiltinProgram> shadowPrograms();
bool addShadowProgramConstants(std::string_view name, ShaderBlobWriter& writer);

// The receivers' light factor (0..1) at a world position of a receiver block (92 floats) and a
// map read through `sampler` (null: lit). Exposed for the tests.
float shadowLitFactor(ShadowFilter filter, const float* block, const Sampler* sampler, const float position[3]);

// The receivers work out map coordinates, cascade and cube-face choice and the hard and
// bilinear comparisons four pixels at a time while this is on (as it is by default), with the
// same operations in the same order as one pixel at a time; tests turn it off to compare.
// Answers the setting before.
bool setShadowReceiverLanes(bool on);
// Runs (PixelProgram::shadeRun) take their light terms and map coordinates eight pixels at a
// time where the processor has AVX2, while this is on (as it is by default), each lane the
// four-pixel operations; tests turn it off to compare. Answers the setting before.
bool setShadowReceiverWideLanes(bool on);
// The projection texture program reads the scene depth, tests the points and fades them four
// pixels at a time (its projector coordinates eight at a time where the processor has AVX2)
// while this is on (as it is by default), each lane the one-pixel expressions;
// tests turn it off to compare. Answers the setting before.
bool setProjectionTextureLanes(bool on);
// With the lanes on and AVX2 present, the projection texture program works eight pixels at a
// time while this is on (as it is by default): depth, coordinates, tests and fades in registers,
// the picture's bilinear reads of 8-bit texels gathered for the live pixels at once, each lane
// the one-pixel expressions; off, it takes the four-pixel form. Answers the setting before.
bool setProjectionTextureWideLanes(bool on);
// Pixels the eight-pixel form has read through its gathered bilinear reads (for the tests).
uint64_t projectionTextureWideReads();
// A moments map's 16-bit channel values q as the eight-pixel VSM comparisons take them (q / 65535,
// worked out without a division where the processor has AVX2 and FMA; by the division
// elsewhere), eight at a time (for the tests: each must equal float(q) / 65535.0f).
void shadowMomentsOfEight(const uint16_t q[8], float out[8]);
// The VSM bound's power as the eight-pixel comparisons take it, of eight bounds x (for the
// tests: each out[k] must equal clamp01(std::pow(x[k], power)) bit for bit). Where the processor
// has AVX2 and FMA, the lanes it evaluates in double precision and rounds itself are returned as
// a mask (bit k lane k), the others being std::pow's; elsewhere every lane is std::pow's (0).
uint32_t shadowBoundPowersOfEight(const float x[8], float power, float out[8]);
// The double-precision x^power those lanes round, of eight x in [2^-126, 1) with power in
// (0, 1024] and x^power >= 2^-127 (for the tests: within 2^-40 x^power of it). False (out not
// written) without AVX2 and FMA.
bool shadowBoundPowersNear(const float x[8], float power, double out[8]);
// The blur programs read a moments map's (G16R16) texels and sum their taps eight pixels at a
// time where the processor has AVX2, while this is on (as it is by default), each lane the
// operations sample2D and the one-pixel sums take; tests turn it off to compare. The form takes
// any linearly read 2D level of four-byte texels other than 8-bit colour, 10-bit colour and
// R32F for G16R16 (the only maps the shadow kinds blur). Answers the setting before.
bool setShadowBlurLanes(bool on);
// Spans the blur programs' eight-pixel form has shaded so far (for the tests).
uint64_t shadowBlurLaneSpans();

}  // namespace gpu
