// The entries of the application shader file that the engine reaches by a fixed index, and by
// the object id made of that index and its name's 20-bit hash.
//
// Every row gives the entry index, its kind, the name hash the engine's code relies on (or
// kFreeHash where only the index is fixed), the entry's name (chosen so that its hash is the
// fixed one) and a kind-dependent default: the data size in 32-bit words of a constant buffer,
// the preset of a render state. The rows are sorted by index and hold no two equal hashes.
// Indices between the rows are free; the shader file generator fills them with unused entries.
//
// Plain data; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace datagen {

enum class ShaderEntryKind : uint8_t {
    ConstantBuffer = 0,
    Option = 1,  // also texture parameters
    Function = 2,
    SamplerState = 3,
    BlendState = 4,
    DepthStencilState = 5,
    RasterizerState = 6,
    Technique = 7,
    Structure = 8,
    InputLayout = 9,
};

inline constexpr uint32_t kFreeHash = 0xFFFFFFFFu;

// Presets of the render-state rows (ShaderEntryDesc::arg).
enum : uint32_t {
    kBlendOpaque = 0,
    kBlendAlpha,
    kBlendAdd,       // source x alpha + destination
    kBlendAddAlpha,  // source + destination
    kBlendSubtract,  // destination - source x alpha
    kBlendPremultiplied,
    kBlendMultiply,
    kBlendConstant,  // source x blend factor + destination x (1 - blend factor)
    kBlendMask = 0x100,  // | colour write mask (0-15): no blending, only those channels written
    kBlendMaxMask = 0x200,  // | colour write mask (0-15): the larger of source and destination, those channels

    kDepthOff = 0,       // no test, no write
    kDepthTestWrite,     // less-equal, write
    kDepthTest,          // less-equal, no write
    kDepthWriteAlways,   // always, write
    kDepthStencilMark,   // no depth; stencil always, replace with the reference
    kDepthTestBehind,    // greater-equal, no write: what lies in front of the drawn faces

    kCullNone = 0,
    kCullFront = 1,
    kCullBack = 2,

    kSamplerLinearClamp = 0,
    kSamplerPointClamp = 1,
};

struct ShaderEntryDesc {
    uint16_t index;
    ShaderEntryKind kind;
    uint32_t hash;  // 20-bit name hash, or kFreeHash
    const char* name;
    uint32_t arg;
};

// The fixed rows, sorted by index.
std::span<const ShaderEntryDesc> shaderEntryTable();
// The row of an index, or null.
const ShaderEntryDesc* findShaderEntry(uint32_t index);

// Low 20 bits of the CRC-32 of the name (register started at 0xFFFFFFFF, no final inversion).
uint32_t shaderNameHash(std::string_view name);
inline constexpr uint32_t shaderObjectId(uint32_t hash, uint32_t index) {
    return (hash & 0xFFFFF) << 12 | (index & 0xFFF);
}

// Entries the data generator adds for its own programs (indices no engine code names).
namespace shader_entry {
inline constexpr uint16_t kCamera = 345;
inline constexpr uint16_t kOutputGamma = 447;
inline constexpr uint16_t kPrimScreen = 650;
inline constexpr uint16_t kPrimTexel = 651;
inline constexpr uint16_t kBaseMap = 790;
// A parameter whose values a material draws from a generated texture of its own: its entry
// carries the "GeneratedTexture" and "GeneratedValue" annotations (kGeneratedTint* below).
inline constexpr uint16_t kGeneratedTint = 813;
// Its description: a 4 x 4 two-dimensional texture of four full-precision components, every
// texel a warm tint (the annotation words as engine/render/material_generated.h packs them).
inline constexpr uint32_t kGeneratedTintExponent = 2;
inline constexpr uint32_t kGeneratedTintComponents = 4;
inline constexpr float kGeneratedTintValue[4] = {1.0f, 0.75f, 0.5f, 1.0f};
// The slot a material binds its first two-dimensional generated texture under; the material
// colour programs sample it with the sampling object left in kGeneratedTint's slot.
inline constexpr uint16_t kGeneratedTexture2D0 = 807;
inline constexpr uint16_t kPrimTextureChoice = 1892;  // bound to 1893 when there is no texture
inline constexpr uint16_t kPrimNoTexture = 1893;
inline constexpr uint16_t kCopyTechnique = 2662;
// The copy's first pass (the display copy) has a pixel function of its own, with the variant
// slot 996: its own entry copies, entry 997 copies and encodes linear colour to sRGB.
inline constexpr uint16_t kDisplayCopyPS = 2521;
inline constexpr uint16_t kCopyVariant = 996;
inline constexpr uint16_t kCopySrgb = 997;
inline constexpr uint16_t kPrimitiveTechnique = 2699;
inline constexpr uint16_t kPrimitiveScreenTechnique = 2700;
inline constexpr uint16_t kPrimitiveFallbackTechnique = 2670;
inline constexpr uint16_t kScreenQuadLayout = 1;
inline constexpr uint16_t kClearQuadLayout = 2;
inline constexpr uint16_t kLinearClampSampler = 2500;
inline constexpr uint16_t kPointClampSampler = 2501;
inline constexpr uint16_t kScreenQuadVS = 2510;
inline constexpr uint16_t kCopyPS = 2511;
inline constexpr uint16_t kClearQuadVS = 2512;
inline constexpr uint16_t kVertexColourPS = 2513;
inline constexpr uint16_t kPrimitiveVS = 2514;
inline constexpr uint16_t kPrimitiveScreenVS = 2515;
inline constexpr uint16_t kPrimitivePS = 2516;
// The primitive pixel function's input slot: its own entry takes colours as they are, entry 2523
// decodes texels and vertex colours from sRGB to linear colour.
inline constexpr uint16_t kPrimInput = 2522;
inline constexpr uint16_t kPrimInputLinear = 2523;
// The vertex layout of adhesion faces (primitive layout code 3), drawn by AdhesionVS.
inline constexpr uint16_t kAdhesionLayout = 72;
// The same vertices for the lit shader kinds (cloth grids), drawn by LitFaceVS.
inline constexpr uint16_t kLitFaceLayout = 77;
// The ribbon vertices with texel coordinates (primitive layout code 2 with the pattern word bit),
// drawn by RibbonTexelVS.
inline constexpr uint16_t kPatternRibbonLayout = 78;
// Screen filters: the image plane and the colour-correction passes.
inline constexpr uint16_t kFilterLayout = 9;
inline constexpr uint16_t kToneBakeLayout = 8;
inline constexpr uint16_t kFilterExLayout = 6;
inline constexpr uint16_t kImagePlaneBlock = 678;
inline constexpr uint16_t kToneCurveKeys = 508;
inline constexpr uint16_t kColourMatrix = 671;
inline constexpr uint16_t kColourGamma = 672;
inline constexpr uint16_t kColourStrength = 673;
inline constexpr uint16_t kToneCurveMap = 909;
inline constexpr uint16_t kVolumeMap = 793;
inline constexpr uint16_t kVolumeSampling = 1993;
inline constexpr uint16_t kColourCorrectChoice = 1195;
inline constexpr uint16_t kColourCorrectPlain = 1990;
inline constexpr uint16_t kColourCorrectTone = 1991;
inline constexpr uint16_t kColourCorrectVolume = 1994;
inline constexpr uint16_t kColourCorrectVolumeLinear = 1995;
inline constexpr uint16_t kToneCurveBake = 1996;
inline constexpr uint16_t kImagePlaneVS = 2517;
inline constexpr uint16_t kImagePlanePS = 2518;
inline constexpr uint16_t kColourCorrectPS = 2519;
inline constexpr uint16_t kImagePlaneCubePS = 2520;
inline constexpr uint16_t kImagePlaneVariant = 2029;  // 2030-2039 combine with the target copy
inline constexpr uint16_t kBackdropRows = 349;
inline constexpr uint16_t kCubeMap = 791;
inline constexpr uint16_t kTargetCopy = 811;
inline constexpr uint16_t kColourCorrectTechnique = 2667;
inline constexpr uint16_t kImagePlaneTechnique = 2695;
// The tone-map control's luminance passes (technique passes 0-3), the extended filter vertices'
// vertex function, and the blur filter's choices of the colour-correction technique's pixel
// function with its tap block.
inline constexpr uint16_t kToneMapTechnique = 2696;
inline constexpr uint16_t kToneLogLumPS = 2600;
inline constexpr uint16_t kToneReducePS = 2601;
inline constexpr uint16_t kToneAdaptPS = 2602;
inline constexpr uint16_t kToneQueryPS = 2603;
inline constexpr uint16_t kFilterExVS = 2604;
inline constexpr uint16_t kBlurTapsBlock = 506;
inline constexpr uint16_t kBlurHorizontal = 1879;
inline constexpr uint16_t kBlurVertical = 1880;
inline constexpr uint16_t kBlurComposite = 2137;
// The fish-eye choice of the colour-correction technique's pixel function and its block.
inline constexpr uint16_t kFishEye = 1989;
inline constexpr uint16_t kFishEyeBlock = 670;
// The depth-of-field choices of the colour-correction technique's pixel function (downsample,
// composites of types 0-2), its block and the blurred picture's slot.
inline constexpr uint16_t kDofDownsample = 2064;
inline constexpr uint16_t kDofThinLens = 2066;
inline constexpr uint16_t kDofComposite = 2067;
inline constexpr uint16_t kDofCompositeSoft = 2068;
inline constexpr uint16_t kDofBlock = 682;
inline constexpr uint16_t kDofBlurredMap = 911;
// The bokeh depth of field's choices of the colour-correction technique's pixel function
// (prefilter, far gather, composites, near spread and gather) and its tap block; the focus block
// is the depth of field's.
inline constexpr uint16_t kBokehPrefilter = 2092;
inline constexpr uint16_t kBokehFarComposite = 2094;
inline constexpr uint16_t kBokehNearComposite = 2095;
inline constexpr uint16_t kBokehNearSpread = 2096;
inline constexpr uint16_t kBokehFarGather = 2104;
inline constexpr uint16_t kBokehNearGather = 2105;
inline constexpr uint16_t kBokehTapsBlock = 687;
// The motion blur's choices of the same pixel function (velocity through the technique's second
// pass, weighted source, the four blurs, the reduced composite) and its block.
inline constexpr uint16_t kMotionBlurVelocity = 1588;
inline constexpr uint16_t kMotionBlurSource = 1589;
inline constexpr uint16_t kMotionBlurFirst = 1590;  // 1590-1593: plain, median, fine, fine median
inline constexpr uint16_t kMotionBlurComposite = 1594;
inline constexpr uint16_t kMotionBlurBlock = 585;
// The ambient occlusion's composites (choices of the same pixel function: into the ambient
// mask, the bounce light over the frame), its block, the two maps' slots and the mask's four
// channel write states (red, green, blue, alpha).
inline constexpr uint16_t kOcclusionComposite = 2085;
inline constexpr uint16_t kBounceComposite = 2086;
inline constexpr uint16_t kOcclusionCompositeBlock = 685;
inline constexpr uint16_t kOcclusionLocalMap = 912;
inline constexpr uint16_t kOcclusionGlobalMap = 913;
// The ambient occlusion's building blocks.
inline constexpr uint16_t kOcclusionTableBlock = 648;
inline constexpr uint16_t kOcclusionBlock = 683;
inline constexpr uint16_t kOcclusionExtraBlock = 684;
inline constexpr uint16_t kOcclusionIntensityTable = 901;
inline constexpr uint16_t kOcclusionNormalMap = 914;
inline constexpr uint16_t kOcclusionBounceMap = 915;
inline constexpr uint16_t kOcclusionBackFaceDepth = 916;
inline constexpr uint16_t kOcclusionTable = 1885;
inline constexpr uint16_t kOcclusionBlurHorizontal = 1886;
inline constexpr uint16_t kOcclusionBlurVertical = 1887;
inline constexpr uint16_t kReducedDepth = 2069;
inline constexpr uint16_t kReducedLinearDepth = 2070;
inline constexpr uint16_t kLinearDepth = 2071;
inline constexpr uint16_t kOcclusionChoice = 2075;  // its default: the bounce term
inline constexpr uint16_t kOcclusionTerm = 2076;
inline constexpr uint16_t kOcclusionPS = 2614;
inline constexpr uint16_t kOcclusionBackFacePS = 2615;
inline constexpr uint16_t kOcclusionNormalPS = 2616;
inline constexpr uint16_t kOcclusionBounceMapPS = 2617;
inline constexpr uint16_t kOcclusionTechnique = 2698;
inline constexpr uint16_t kAmbientMaskWrite = 630;  // 630-633
// The edge anti-aliasing filter's choices of the colour-correction technique's pixel function
// (cross and box smoothing, the edge-weight view) and its block.
inline constexpr uint16_t kEdgeAntiAliasCross = 2109;
inline constexpr uint16_t kEdgeAntiAliasBox = 2110;
inline constexpr uint16_t kEdgeWeight = 2111;
inline constexpr uint16_t kEdgeAntiAliasBlock = 688;
// The god-rays filter's bright pass, smearing and composites (choices of the same pixel
// function) and its ray and sample blocks.
inline constexpr uint16_t kGodRaysReduce = 2123;
inline constexpr uint16_t kGodRaysLayoutInverse = 2125;
inline constexpr uint16_t kGodRaysLayout = 2126;
inline constexpr uint16_t kGodRaysBright = 2127;
inline constexpr uint16_t kGodRaysAccumulate = 2128;
inline constexpr uint16_t kGodRaysOcclusionMap = 845;
inline constexpr uint16_t kGodRaysOcclusion = 1970;
inline constexpr uint16_t kGodRaysFinalVariant = 1971;  // 1972: the factor was measured
inline constexpr uint16_t kGodRaysFinalOccluded = 1972;
inline constexpr uint16_t kGodRaysAlphaVariant = 2112;  // 2113: the factor scales the rays
inline constexpr uint16_t kGodRaysAlphaOccluded = 2113;
inline constexpr uint16_t kGodRaysWidthVariant = 2114;  // 2115: the factor sets the smear's width
inline constexpr uint16_t kGodRaysWidthOccluded = 2115;
inline constexpr uint16_t kGodRaysOcclusionBlock = 657;
inline constexpr uint16_t kGodRaysOcclusionDepth = 902;  // the scene depth the factor reads
inline constexpr uint16_t kGodRaysGreyVariant = 2116;  // 2117: the bright part in grey
inline constexpr uint16_t kGodRaysGrey = 2117;
// The bright part's mask: none (2118), the depth cut-off (2119), the point cut-off (2120) and the
// weighted point cut-off (2121).
inline constexpr uint16_t kGodRaysMaskVariant = 2118;
inline constexpr uint16_t kGodRaysMaskCutoff = 2119;
inline constexpr uint16_t kGodRaysSmear = 2129;
inline constexpr uint16_t kGodRaysComposite = 2130;
inline constexpr uint16_t kGodRaysCompositeGamma = 2131;
// The projection texture: its footprint layout (x, y, colour, unused), its constant block, and
// the colour-correction choice that draws it with its source choice 1193 at 1194.
inline constexpr uint16_t kProjectionLayout = 7;
inline constexpr uint16_t kProjectionBlock = 733;
inline constexpr uint16_t kProjectionSourceChoice = 1193;
inline constexpr uint16_t kProjectionSource = 1194;
inline constexpr uint16_t kProjectionChoice = 2327;
inline constexpr uint16_t kGodRaySamplesBlock = 689;
inline constexpr uint16_t kGodRaysBlock = 690;
// The chromatic-aberration filter's final passes (plain and through the tone map), the blur of
// its mip chain (choices of the same pixel function) and its block.
inline constexpr uint16_t kChromaticFinal = 2140;
inline constexpr uint16_t kChromaticFinalTone = 2141;
inline constexpr uint16_t kChromaticBlur = 2142;
inline constexpr uint16_t kChromaticBlock = 695;
// The bloom technique's seven passes (composite, bright, downsample, blur, cone blur, merge,
// emulated bright) with their pixel functions, its two blocks and third texture slot.
inline constexpr uint16_t kBloomTechnique = 2694;
inline constexpr uint16_t kBloomPassPS = 2605;  // 2605-2611 in pass order
inline constexpr uint16_t kBloomColourBlock = 675;
inline constexpr uint16_t kBloomTapsBlock = 676;
inline constexpr uint16_t kFilterThirdMap = 812;
// The radial blur's technique (techniques 0 and 1: opaque and blended), its pixel function, its
// block and its mask slot.
inline constexpr uint16_t kRadialBlurTechnique = 2691;
inline constexpr uint16_t kRadialBlurPS = 2612;
inline constexpr uint16_t kRadialBlurBlock = 667;
inline constexpr uint16_t kRadialBlurMask = 811;
inline constexpr uint16_t kSceneReduce2Map = 795;
// The TV noise's technique, its pixel function, its block and its noise and mask slots.
inline constexpr uint16_t kTVNoiseTechnique = 2692;
inline constexpr uint16_t kTVNoisePS = 2613;
inline constexpr uint16_t kTVNoiseBlock = 669;
inline constexpr uint16_t kTVNoiseMap = 907;
inline constexpr uint16_t kTVMaskMap = 908;
// The TV noise's rolling bar: the colour-correction choice and the vertex layout (x, y, colour).
inline constexpr uint16_t kTVNoiseBar = 1988;
inline constexpr uint16_t kTVNoiseBarLayout = kProjectionLayout;
// The haze filter's choices of the colour-correction technique's pixel function (haze source
// texture, inverted, the scene's depth) with its block (shared with the normal-map filters'
// block: the block's rows cover both), and the volume noise's own pass: its choice and block.
inline constexpr uint16_t kHazeSource = 2045;
inline constexpr uint16_t kHazeSourceInverted = 2046;
inline constexpr uint16_t kHazeDepth = 2047;
inline constexpr uint16_t kHazeBlock = 679;
inline constexpr uint16_t kVolumeNoiseChoice = 2044;
inline constexpr uint16_t kVolumeNoiseBlock = 691;
// The outline filter: its blocks, the screen-variant slot (1630, its entries 1631 ids only and
// 1632 depth only), the fade slot and its entry, the detect, stencil, first filter, kernel and
// composite choices of the colour-correction technique's pixel function.
inline constexpr uint16_t kOutlineBlock = 589;
inline constexpr uint16_t kOutlineFlags = 590;
inline constexpr uint16_t kOutlineScreenVariant = 1630;
inline constexpr uint16_t kOutlineFade = 1611;
inline constexpr uint16_t kOutlineFadeOn = 1614;
inline constexpr uint16_t kOutlineDetect = 1648;
inline constexpr uint16_t kOutlineStencil = 1649;
inline constexpr uint16_t kOutlineFirstFilter = 1643;
inline constexpr uint16_t kOutlineCompositeFiltered = 1644;
inline constexpr uint16_t kOutlineCompositeFull = 1645;
inline constexpr uint16_t kOutlineCompositePlain = 1647;
// Kernel choices in the order of the programs' windows (3 x 3, H1, V1, H2, V2), family A then B.
inline constexpr uint16_t kOutlineKernels[2][5] = {{1633, 1635, 1634, 1637, 1636}, {1638, 1639, 1640, 1641, 1642}};
// Lights: the per-light blocks and shading functions of light n (entry + n), the light
// variants the lights name by handle, the ambient block, and the generator's programs for lit
// meshes (forward, G-buffer and combining passes) and for the light volumes.
inline constexpr uint16_t kLitMeshLayout = 10;
inline constexpr uint16_t kLightVolumeLayout = 11;
// One three-float position a vertex (x, y, z; w reads 1): the light volumes' vertices.
inline constexpr uint16_t kPositionLayout = 65;
inline constexpr uint16_t kAmbientBlock = 516;
inline constexpr uint16_t kLightBlock = 519;          // 519-526, 48 words each
inline constexpr uint16_t kDeferredLightBlock = 527;  // 527-534
inline constexpr uint16_t kWorldRows = 349;
inline constexpr uint16_t kLightFunction = 1284;  // light n's shading function: 1284 + n
inline constexpr uint16_t kLightVariantFirst = 1300;
inline constexpr uint16_t kLightVariantLast = 1324;
inline constexpr uint16_t kGBufferMap = 887;
inline constexpr uint16_t kDepthMap = 792;
inline constexpr uint16_t kLitMeshVS = 2524;
inline constexpr uint16_t kLitForwardPS = 2525;
inline constexpr uint16_t kLitGBufferPS = 2526;
inline constexpr uint16_t kLitCombinePS = 2527;
inline constexpr uint16_t kLightVolumeVS = 2528;
inline constexpr uint16_t kLightVolumePS = 2529;
inline constexpr uint16_t kLightAccumulationMap = 2530;
inline constexpr uint16_t kLightQuadVS = 2531;
inline constexpr uint16_t kLitDepthPS = 2532;
// The copy technique's pass 5: the scene's depth map into a translucent G-buffer's second
// target, its first left without surface.
inline constexpr uint16_t kLightDepthCopyPS = 2538;
// The translucent G-buffer's surfaces: their normal and their own depth, packed.
inline constexpr uint16_t kLitGBufferDepthPS = 2539;
// The tone map: the block of exposure constants and the operator slot the lit colour functions
// take as a child (its default the exposure alone, entries 2048-2051 the operators 1-4).
inline constexpr uint16_t kToneMapBlock = 353;
inline constexpr uint16_t kToneMapOperator = 993;
inline constexpr uint16_t kToneMapOperatorFirst = 2048;
inline constexpr uint32_t kToneMapOperatorCount = 4;
inline constexpr uint16_t kLightVolumeTechnique = 2679;
// The light volumes' shadow variant (its default: no shadow, no light mask) and its choices: a
// light reading the light mask's group 0, group 1 or both (opaque pass, then translucent pass),
// and one darkened by the main shadow mapped to it (of group 0, of group 1).
inline constexpr uint16_t kLightShadowVariant = 1737;
inline constexpr uint16_t kLightMaskGroup0 = 1738;
inline constexpr uint16_t kLightMaskGroup1 = 1739;
inline constexpr uint16_t kLightMaskBoth = 1740;
inline constexpr uint16_t kLightTransMaskGroup0 = 1743;
inline constexpr uint16_t kLightTransMaskGroup1 = 1744;
inline constexpr uint16_t kLightTransMaskBoth = 1745;
inline constexpr uint16_t kLightShadowedGroup0 = 1746;
inline constexpr uint16_t kLightShadowedGroup1 = 1747;
// The translucent light pass: its variant (1742 unless the scene's translucent mode is 2, where
// it stays at its default), the target variant (1751 in that pass, its default in the opaque
// one), the light mask and the translucent G-buffer's second target (the surfaces' packed depth).
inline constexpr uint16_t kLightTransVariant = 1741;
inline constexpr uint16_t kLightTransVariantOn = 1742;
inline constexpr uint16_t kLightTargetVariant = 1750;
inline constexpr uint16_t kLightTargetTranslucent = 1751;
inline constexpr uint16_t kLightMaskMap = 853;
inline constexpr uint16_t kLightTarget1 = 841;
// Materials: the common block (base colour), the second light-accumulation texture and the
// translucent lighting row of the standard material's deferred passes, the material techniques
// and the colour functions of their variants.
inline constexpr uint16_t kMaterialColour = 504;
// The standard material's lighting-variant slot and the variants its deferred passes put there
// by the scene's light-accumulation mode (0-2): its colour function takes the slot as a child.
inline constexpr uint16_t kLightingVariant = 1335;
inline constexpr uint16_t kLightingVariantFirst = 1332;
inline constexpr uint16_t kLightAccumulation1 = 2533;
inline constexpr uint16_t kTranslucentLighting = 2534;
// The ambient-mask texture and its sampler slot (whose own default samples nothing bound), and
// the translucent pass's second G-buffer texture.
inline constexpr uint16_t kAmbientMaskMap = 2535;
inline constexpr uint16_t kAmbientMaskSampler = 2536;
inline constexpr uint16_t kTranslucentDSFMap = 2537;
inline constexpr uint16_t kMaterialStdPS = 2540;
inline constexpr uint16_t kMaterialStdDMPS = 2541;
inline constexpr uint16_t kMaterialStdPNPS = 2542;
inline constexpr uint16_t kMaterialStdEstPS = 2543;
inline constexpr uint16_t kMaterialConstantPS = 2544;
inline constexpr uint16_t kMaterialSSSPS = 2545;
inline constexpr uint16_t kMaterialNullTechnique = 2668;
inline constexpr uint16_t kMaterialStdTechnique = 2681;
inline constexpr uint16_t kMaterialSSSTechnique = 2683;
inline constexpr uint16_t kMaterialStdEstTechnique = 2684;
inline constexpr uint16_t kMaterialConstantTechnique = 2686;
inline constexpr uint16_t kMaterialStdPNTechnique = 2687;
inline constexpr uint16_t kMaterialStdDMTechnique = 2689;
inline constexpr uint16_t kLitTechnique = 2701;
// The movie shader (engine/sound/sound_movie_shader.h): its three plane textures, pixel
// function and technique.
inline constexpr uint16_t kMovieLuma = 797;
inline constexpr uint16_t kMovieChromaU = 798;
inline constexpr uint16_t kMovieChromaV = 799;
inline constexpr uint16_t kMoviePS = 2546;
inline constexpr uint16_t kMovieTechnique = 2697;
// The sky shader: its technique (the sky material's), the fog-rate block it reads and its pixel
// function.
inline constexpr uint16_t kSkyTechnique = 1203;
inline constexpr uint16_t kSkyFogBlock = 738;
inline constexpr uint16_t kModelSkyPS = 2547;
// The model files' vertices with positions relative to the model's corner over its extent
// (position, normal, texel coordinates, joint and weight bytes), the model's volume block whose
// first row holds that corner and extent, and the rigid transform's vertex function.
inline constexpr uint16_t kModelSkinnedLayout = 80;
// The transform-variant slot and its entries: rigid, then 1, 2, 4 and more weights.
inline constexpr uint16_t kTransformVariant = 1244;
inline constexpr uint16_t kTransformRigid = 1245;
inline constexpr uint16_t kTransformWeights1 = 1246;
inline constexpr uint16_t kTransformWeights2 = 1247;
inline constexpr uint16_t kTransformWeights4 = 1249;
inline constexpr uint16_t kTransformWeightsMore = 1251;
// The joint-matrix store's block (the lighting-slot data).
inline constexpr uint16_t kSkinMatrixBlock = 513;
inline constexpr uint16_t kModelVolumeBlock = 580;
inline constexpr uint16_t kModelRigidVS = 2548;
// Model vertices of up to eight weights (joint and weight bytes 0-3, then 4-7).
inline constexpr uint16_t kModelSkinned8Layout = 83;
// The GPU vertex update: the layouts of the position-update stream (a texel number per vertex)
// and of the normal-update stream (three texel numbers per triangle), the technique with its
// position pass (0) and normal pass (2), their stage functions, the normal pass's corner switch
// (2622 corner 0, 2623 corner 1, 2624 corner 2) and the textures the later passes read.
inline constexpr uint16_t kUpdateTexelLayout = 81;
inline constexpr uint16_t kUpdateNormalLayout = 82;
inline constexpr uint16_t kVertexUpdateTechnique = 2718;
inline constexpr uint16_t kUpdatePositionVS = 2554;
inline constexpr uint16_t kUpdatePositionPS = 2555;
inline constexpr uint16_t kUpdateNormalVS = 2556;
inline constexpr uint16_t kUpdateNormalPS = 2557;
inline constexpr uint16_t kUpdateCorner = 2622;
inline constexpr uint16_t kUpdatePositionMap = 799;
inline constexpr uint16_t kUpdateNormalMap = 801;
inline constexpr uint16_t kUpdateAuxiliaryMap = 802;
// The 2D effect's normal-map filters: techniques of filter kinds 1-4 and of every other kind,
// their pixel functions (in the same order) and the filter's constant block.
inline constexpr uint16_t kNormalMapFilterTechnique = 998;  // 998-1002
inline constexpr uint16_t kNormalMapFilterPS = 2590;        // 2590-2594
inline constexpr uint16_t kNormalMapFilterCount = 5;
inline constexpr uint16_t kNormalMapFilterBlock = 679;
// The render targets' mip pass: the copy variant that the mip chain names, the level block it
// fills, and the blend block the 2D effect sets for its normal map.
inline constexpr uint16_t kTargetMipFunction = 1003;
// The shadow maps' mip variant of the copy (each level the filtered level above).
inline constexpr uint16_t kShadowMipFunction = 2006;
// The subsurface-scattering material's blur: copy variants of the first stage along u and v,
// then of the later stages (2007-2010; the material names them by index).
inline constexpr uint16_t kScatterBlurFunction = 2007;
// The shadow maps' blur: its technique, pixel function, direction choice and directions.
inline constexpr uint16_t kShadowBlurTechnique = 2693;
inline constexpr uint16_t kShadowBlurPS = 2578;
inline constexpr uint16_t kShadowBlurDirection = 1997;
inline constexpr uint16_t kShadowBlurHorizontal = 2000;
inline constexpr uint16_t kShadowBlurVertical = 2001;
inline constexpr uint16_t kMipSourceBlock = 352;
inline constexpr uint16_t kTargetMipBlendBlock = 680;
// GPU particles: the techniques of the shared-buffer contexts and of the node context, their
// stage functions, the kind switch the vertex function reads (2332 points, 2333 billboards, 2334
// lines, 2335 polylines), the texture switches the pixel functions read (2338: 2339 none, 2340
// billboard texture, 2341 polyline texture; 2651: 2651 none, 2652 pattern texture), the
// vertex layouts and the constant blocks.
inline constexpr uint16_t kGpuParticleTechnique = 0xA90;
inline constexpr uint16_t kGpuNodeTechnique = 0xAA0;
inline constexpr uint16_t kGpuParticleVS = 2550;
inline constexpr uint16_t kGpuParticlePS = 2551;
inline constexpr uint16_t kGpuNodeVS = 2552;
inline constexpr uint16_t kGpuNodePS = 2553;
inline constexpr uint16_t kGpuKindSwitch = 2332;
inline constexpr uint16_t kGpuTextureSwitch = 2338;
inline constexpr uint16_t kGpuNodeTextureSwitch = 2651;
inline constexpr uint16_t kGpuLayoutA = 73;
inline constexpr uint16_t kGpuLayoutB = 74;
inline constexpr uint16_t kGpuLayoutC = 75;
inline constexpr uint16_t kGpuLayoutD = 76;
// The polyline generators' ribbons: x, y, z, colour, four 16-bit values, tangent bytes, side.
inline constexpr uint16_t kGpuLayoutE = 79;
inline constexpr uint16_t kGpuDepthBlendBlock = 735;
inline constexpr uint16_t kGpuTextureBlock = 736;
inline constexpr uint16_t kGpuToneBlock = 737;
inline constexpr uint16_t kGpuNodeBlock = 785;
inline constexpr uint16_t kGpuNodePatternBlock = 786;
// Shadow maps: the lit technique's caster pass (4) and receiver pass (5), their pixel
// functions, the receiver's filter slot with its choices (the slot's own entry: the wide
// filter), and the blocks and map texture they read.
inline constexpr uint16_t kShadowCasterPS = 2576;
inline constexpr uint16_t kShadowReceivePS = 2577;
inline constexpr uint16_t kShadowFilter = 1670;
inline constexpr uint16_t kShadowFilterHard = 1672;
inline constexpr uint16_t kShadowFilterPcf1 = 1675;
inline constexpr uint16_t kShadowFilterPcf2 = 1678;
inline constexpr uint16_t kShadowFilterVsm = 1681;
// The point kind's filter choice (its receivers name it in their fifth selector).
inline constexpr uint16_t kShadowPointFilter = 1686;
inline constexpr uint16_t kShadowPointFilterHard = 1687;
inline constexpr uint16_t kShadowPointFilterPcf1 = 1688;
inline constexpr uint16_t kShadowPointFilterPcf2 = 1689;
inline constexpr uint16_t kShadowPointFilterVsm = 1690;
inline constexpr uint16_t kShadowKindBlock = 594;
inline constexpr uint16_t kShadowCasterBiasBlock = 598;
inline constexpr uint16_t kShadowReceiverBlock = 601;
inline constexpr uint16_t kShadowMap = 877;
// The screen-space shadow term: the technique and pass that draw it over the screen into the
// light mask, its pixel function (by the receivers' filter choice), its blend states by shadow
// group (then with several shadows) and the scene-depth slot it reads.
inline constexpr uint16_t kShadowTermTechnique = 2677;
inline constexpr uint32_t kShadowTermPass = 6;
inline constexpr uint16_t kShadowTermPS = 2579;
inline constexpr uint16_t kShadowTermBlend = 610;        // + group
inline constexpr uint16_t kShadowTermSeveralBlend = 614;  // + group
// The block whose first word tells the receivers that the term was drawn.
inline constexpr uint16_t kShadowTermTakenBlock = 596;
inline constexpr uint32_t kLitCasterPass = 4;
inline constexpr uint32_t kLitReceiverPass = 5;
// One past the highest index in use.
inline constexpr uint16_t kEntryCount = 2721;
}  // namespace shader_entry

}  // namespace datagen
