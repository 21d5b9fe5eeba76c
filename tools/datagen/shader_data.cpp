#include "tools/datagen/shader_data.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "engine/core/crc32.h"
#include "engine/core/type_record.h"
#include "engine/framework/archive.h"
#include "os/gpu/gpu_builtin_programs.h"
#include "os/gpu/gpu_filter_programs.h"
#include "os/gpu/gpu_filter2_programs.h"
#include "os/gpu/gpu_filter3_programs.h"
#include "os/gpu/gpu_filter5_programs.h"
#include "os/gpu/gpu_filter6_programs.h"
#include "os/gpu/gpu_filter4_programs.h"
#include "os/gpu/gpu_light_programs.h"
#include "os/gpu/gpu_material_programs.h"
#include "os/gpu/gpu_model_programs.h"
#include "os/gpu/gpu_normal_map_programs.h"
#include "os/gpu/gpu_particle_programs.h"
#include "os/gpu/gpu_line_programs.h"
#include "os/gpu/gpu_trail_programs.h"
#include "os/gpu/gpu_shader.h"
#include "os/gpu/gpu_shadow_programs.h"

namespace datagen {
namespace {

namespace se = shader_entry;
using K = ShaderEntryKind;

constexpr uint32_t kShaderFileMagic = 0x0058464D;
constexpr uint16_t kShaderFileVersion = 0x4035;
constexpr uint32_t kPackageMagic = 0x004B5053;
constexpr uint32_t kPackageHeaderSize = 36;
constexpr uint32_t kBuckets = 4096;

// Little-endian byte image with patching.
class Image {
public:
    uint32_t size() const { return uint32_t(mBytes.size()); }
    void align(uint32_t n) {
        while (mBytes.size() % n) mBytes.push_back(0);
    }
    uint32_t reserve(uint32_t n) {
        const uint32_t at = size();
        mBytes.resize(mBytes.size() + n, 0);
        return at;
    }
    uint32_t put32(uint32_t v) {
        const uint32_t at = reserve(4);
        set32(at, v);
        return at;
    }
    void put16(uint16_t v) {
        mBytes.push_back(uint8_t(v));
        mBytes.push_back(uint8_t(v >> 8));
    }
    void putBytes(const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        mBytes.insert(mBytes.end(), p, p + n);
    }
    void set32(uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) mBytes[at + i] = uint8_t(v >> (8 * i));
    }
    void set16(uint32_t at, uint16_t v) {
        mBytes[at] = uint8_t(v);
        mBytes[at + 1] = uint8_t(v >> 8);
    }
    void set8(uint32_t at, uint8_t v) { mBytes[at] = v; }
    std::vector<uint8_t>& bytes() { return mBytes; }

private:
    std::vector<uint8_t> mBytes;
};

uint32_t floatBits(float f) { return std::bit_cast<uint32_t>(f); }

// ---------------------------------------------------------------------------------------------
// Shader file content.

struct Member {
    const char* name;
    uint32_t cls;  // 1 vector, 2 matrix rows
    uint32_t rows, columns, position;
};

// Constant-buffer members that the generator's programs read by name.
std::vector<Member> membersOf(uint16_t index) {
    switch (index) {
        case se::kCamera:
            return {{"CameraViewProj", 2, 4, 4, 0},
                    {"CameraInvViewProj", 2, 4, 4, 92},
                    {"CameraView", 2, 4, 4, 28},
                    {"CameraProj", 2, 4, 4, 60},
                    {"CameraEye", 1, 1, 4, 16}};
        case se::kGpuTextureBlock: return {{"GpuParticleTexture", 1, 1, 4, 0}};
        case se::kGpuNodeBlock: return {{"GpuNodeBlock", 1, 1, 4, 0}};
        case se::kGpuNodePatternBlock: return {{"GpuNodePattern", 1, 1, 4, 0}};
        case se::kLightBlock: return {{"LightBlock", 1, 1, 4, 0}};
        case se::kAmbientBlock: return {{"AmbientBlock", 1, 1, 4, 0}};
        case se::kMaterialColour: return {{"MaterialColour", 1, 1, 4, 0}};
        case se::kSkyFogBlock: return {{"SkyFog", 1, 1, 4, 0}};
        case se::kModelVolumeBlock: return {{"ModelVolume", 1, 1, 4, 0}};
        case se::kSkinMatrixBlock: return {{"SkinMatrices", 1, 1, 4, 0}};
        // The screen block's target size (width, height, 1 / width, 1 / height).
        case 346: return {{"ScreenTarget", 1, 1, 4, 4}};
        case se::kOutputGamma: return {{"OutputGamma", 1, 1, 4, 0}};
        case se::kPrimScreen: return {{"PrimViewport", 1, 1, 4, 0}};
        case se::kPrimTexel: return {{"PrimTexelSize", 1, 1, 4, 0}};
        case se::kBackdropRows:
            return {{"BackdropRows", 2, 3, 4, 0}, {"WorldRows", 2, 3, 4, 0}};
        case se::kImagePlaneBlock:
            return {{"PlaneColour", 1, 1, 4, 0}, {"PlaneMatrix", 2, 4, 4, 4}};
        case se::kToneCurveKeys:
            return {{"CurveKeys", 1, 1, 4, 0}};
        case se::kColourMatrix:
            return {{"ColourMatrix", 2, 4, 4, 0}};
        case se::kColourGamma:
            return {{"ColourGamma", 1, 1, 4, 0}};
        case se::kColourStrength:
            return {{"ColourStrength", 1, 1, 4, 0}};
        // The normal-map filters read the first row, the haze programs all three.
        case se::kNormalMapFilterBlock:
            return {{"NormalMapFilter", 1, 1, 4, 0}, {"HazeBlock", 1, 1, 4, 0}};
        case se::kVolumeNoiseBlock:
            return {{"VolumeNoise", 1, 1, 4, 0}};
        case se::kOutlineBlock:
            return {{"OutlineBlock", 1, 1, 4, 0}};
        case se::kOutlineFlags:
            return {{"OutlineFlags", 1, 1, 4, 0}};
        case se::kProjectionBlock: return {{"Projection", 1, 1, 4, 0}};
        case se::kBlurTapsBlock:
            return {{"BlurTaps", 1, 1, 4, 0}};
        case se::kFishEyeBlock:
            return {{"FishEyeCurvature", 1, 1, 4, 0}};
        case se::kRadialBlurBlock:
            return {{"RadialBlock", 1, 1, 4, 0}};
        case se::kTVNoiseBlock:
            return {{"TVNoise", 1, 1, 4, 0}};
        case se::kDofBlock:
            return {{"DofBlock", 1, 1, 4, 0}};
        case se::kEdgeAntiAliasBlock:
            return {{"EdgeAntiAlias", 1, 1, 4, 0}};
        case se::kBokehTapsBlock:
            return {{"BokehTaps", 1, 1, 4, 0}};
        case se::kMotionBlurBlock:
            return {{"MotionBlock", 1, 1, 4, 0}};
        case se::kOcclusionCompositeBlock:
            return {{"OcclusionComposite", 1, 1, 4, 0}};
        case se::kOcclusionTableBlock:
            return {{"OcclusionTable", 1, 1, 4, 0}};
        case se::kOcclusionBlock:
            return {{"OcclusionBlock", 1, 1, 4, 0}};
        case se::kOcclusionExtraBlock:
            return {{"OcclusionExtra", 1, 1, 4, 0}};
        case se::kGodRaysBlock:
            return {{"GodRays", 1, 1, 4, 0}};
        case se::kGodRaySamplesBlock:
            return {{"GodRaysSamples", 1, 1, 4, 0}};
        case se::kGodRaysOcclusionBlock:
            return {{"OcclusionLight", 1, 1, 4, 0}};
        case se::kChromaticBlock:
            return {{"ChromaticBlock", 1, 1, 4, 0}};
        case se::kBloomColourBlock:
            return {{"BloomColour", 1, 1, 4, 0}};
        case se::kBloomTapsBlock:
            return {{"BloomTaps", 1, 1, 4, 0}};
        case se::kMipSourceBlock:
            return {{"MipSourceLevel", 1, 1, 4, 0}};
        case se::kTargetMipBlendBlock:
            return {{"MipBlendColour", 1, 1, 4, 0}, {"MipBlendFactor", 1, 1, 4, 4}};
        case se::kShadowKindBlock: return {{"ShadowKind", 1, 1, 4, 0}};
        // The tone map: (1 / (c f), c f, 1 / f, f).
        case se::kToneMapBlock: return {{"ToneMap", 1, 1, 4, 0}};
        case se::kShadowCasterBiasBlock: return {{"ShadowCasterBias", 1, 1, 4, 0}};
        case se::kShadowReceiverBlock: return {{"ShadowReceiver", 1, 1, 4, 0}};
        case se::kShadowTermTakenBlock: return {{"ShadowDeferred", 1, 1, 4, 0}};
        default: return {};
    }
}

std::vector<float> defaultData(uint16_t index, uint32_t words) {
    std::vector<float> data(words, 0.0f);
    auto identityAt = [&](uint32_t first) {
        for (uint32_t k = 0; k < 4 && first + 15 < words; ++k) data[first + k * 5] = 1.0f;
    };
    switch (index) {
        case se::kCamera:
            for (uint32_t first : {0u, 28u, 44u, 60u, 76u, 92u}) identityAt(first);
            data[24] = data[25] = 1.0f;
            break;
        case 354: data = {0.0f, 0.0f, 0.0f, 1.1f, 1.0f, 0.0f, 0.0f, 0.0f}; break;
        // No tone map: exposure 1, compressed range 2 (the scene's own values without a unit).
        case se::kToneMapBlock: data[0] = 0.5f, data[1] = 2.0f, data[2] = data[3] = 1.0f; break;
        case se::kOutputGamma: data[0] = 1.0f; break;
        case se::kPrimScreen: {
            const float sx = 1.0f / 1280.0f, sy = 1.0f / 720.0f;
            const float row[4] = {sx, -sy, -sx, sy};
            for (int k = 0; k < 4; ++k) data[k] = data[12 + k] = row[k];
            data[8] = 0.05f;
            break;
        }
        case se::kPrimTexel: data[0] = data[1] = 1.0f; break;
        case se::kTargetMipBlendBlock: data[2] = data[3] = 1.0f; break;
        case se::kImagePlaneBlock:
            data[0] = data[1] = data[2] = data[3] = 1.0f;
            identityAt(4);
            break;
        case se::kColourMatrix:
            identityAt(0);
            break;
        case se::kColourGamma:
        case se::kColourStrength:
            data = {1.0f, 1.0f, 1.0f, 1.0f};
            break;
        case 659: data = {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f}; break;
        case se::kSkyFogBlock: data = {1.0f, 1.0f, 0.0f, 0.0f}; break;
        default: break;
    }
    data.resize(words, 0.0f);
    return data;
}

struct Pass {
    uint16_t vertex = 0, pixel = 0;  // stage function entries, 0 for none
    // Entries of the pass's blend (bits 0-9), rasterizer (10-19) and depth-stencil (20-31)
    // states, 0 for none (the context's own states stay).
    uint32_t states = 0;
};

// Render-state rows the vertex-update passes draw with.
constexpr uint32_t kOpaqueBlendState = 367;
constexpr uint32_t kAddBlendState = 412;  // source + destination
constexpr uint32_t kNoCullState = 427;
constexpr uint32_t kNoDepthState = 418;

// The colour function of a material technique.
uint16_t materialFunctionOf(uint16_t technique) {
    switch (technique) {
        case se::kMaterialStdDMTechnique: return se::kMaterialStdDMPS;
        case se::kMaterialStdPNTechnique: return se::kMaterialStdPNPS;
        case se::kMaterialStdEstTechnique: return se::kMaterialStdEstPS;
        case se::kMaterialConstantTechnique:
        case se::kMaterialNullTechnique: return se::kMaterialConstantPS;
        case se::kMaterialSSSTechnique: return se::kMaterialSSSPS;
        default: return se::kMaterialStdPS;
    }
}

// The built-in program behind a material colour function.
std::string_view materialProgramOf(uint16_t function) {
    switch (function) {
        case se::kMaterialStdDMPS: return gpu::kMaterialStdDMPS;
        case se::kMaterialStdPNPS: return gpu::kMaterialStdPNPS;
        case se::kMaterialStdEstPS: return gpu::kMaterialStdEstPS;
        case se::kMaterialConstantPS: return gpu::kMaterialConstantPS;
        case se::kMaterialSSSPS: return gpu::kMaterialSSSPS;
        default: return gpu::kMaterialStdPS;
    }
}

constexpr uint16_t kMaterialTechniques[] = {se::kMaterialNullTechnique,   se::kMaterialStdTechnique,
                                            se::kMaterialStdDMTechnique,  se::kMaterialStdPNTechnique,
                                            se::kMaterialStdEstTechnique, se::kMaterialConstantTechnique,
                                            se::kMaterialSSSTechnique};

std::vector<Pass> passesOf(uint16_t technique) {
    const Pass screen{se::kScreenQuadVS, se::kCopyPS};
    switch (technique) {
        case se::kCopyTechnique: {
            std::vector<Pass> passes(25, screen);
            passes[0] = {se::kScreenQuadVS, se::kDisplayCopyPS};
            for (uint32_t clear : {1u, 14u, 15u, 16u}) passes[clear] = {se::kClearQuadVS, se::kVertexColourPS};
            passes[5] = {se::kScreenQuadVS, se::kLightDepthCopyPS};
            return passes;
        }
        case 2664: return std::vector<Pass>(3, screen);
        case se::kPrimitiveTechnique:
        case se::kPrimitiveFallbackTechnique:
            return std::vector<Pass>(2, Pass{se::kPrimitiveVS, se::kPrimitivePS});
        case se::kPrimitiveScreenTechnique: return {Pass{se::kPrimitiveScreenVS, se::kPrimitivePS}};
        case se::kGpuParticleTechnique: return {Pass{se::kGpuParticleVS, se::kGpuParticlePS}};
        case se::kGpuNodeTechnique: return {Pass{se::kGpuNodeVS, se::kGpuNodePS}};
        case se::kColourCorrectTechnique:
            return std::vector<Pass>(2, Pass{se::kScreenQuadVS, se::kColourCorrectPS});
        case se::kMovieTechnique: return {Pass{se::kScreenQuadVS, se::kMoviePS}};
        // The ambient occlusion: the term with and without back faces, the normals, the
        // bounce term's half-size normals.
        case se::kOcclusionTechnique:
            return {Pass{se::kScreenQuadVS, se::kOcclusionBackFacePS}, Pass{se::kScreenQuadVS, se::kOcclusionPS},
                    Pass{se::kScreenQuadVS, se::kOcclusionNormalPS}, Pass{se::kScreenQuadVS, se::kOcclusionBounceMapPS}};
        case se::kShadowBlurTechnique: return {Pass{se::kScreenQuadVS, se::kShadowBlurPS}};
        case se::kBloomTechnique: {
            std::vector<Pass> passes;
            for (uint16_t k = 0; k < 7; ++k) passes.push_back(Pass{se::kScreenQuadVS, uint16_t(se::kBloomPassPS + k)});
            return passes;
        }
        case se::kRadialBlurTechnique:
            return std::vector<Pass>(2, Pass{se::kScreenQuadVS, se::kRadialBlurPS});
        case se::kTVNoiseTechnique:
            return {Pass{se::kFilterExVS, se::kTVNoisePS}};
        case se::kToneMapTechnique:
            return {Pass{se::kScreenQuadVS, se::kToneLogLumPS}, Pass{se::kScreenQuadVS, se::kToneReducePS},
                    Pass{se::kScreenQuadVS, se::kToneAdaptPS}, Pass{se::kFilterExVS, se::kToneQueryPS}};
        case se::kNormalMapFilterTechnique:
        case se::kNormalMapFilterTechnique + 1:
        case se::kNormalMapFilterTechnique + 2:
        case se::kNormalMapFilterTechnique + 3:
        case se::kNormalMapFilterTechnique + 4:
            return {Pass{se::kScreenQuadVS, uint16_t(se::kNormalMapFilterPS + (technique - se::kNormalMapFilterTechnique))}};
        case se::kImagePlaneTechnique: {
            const Pass plane{se::kImagePlaneVS, se::kImagePlanePS},
                cube{se::kImagePlaneVS, se::kImagePlaneCubePS};
            return {plane, cube, plane, cube};
        }
        case se::kLitTechnique: {
            // Pass 4 draws casters into a shadow map (both faces), pass 5 adds a shadow's light
            // over the ambient pass (depth tested, not written; culled as the drawer's own
            // passes cull, so that it draws the faces they drew).
            constexpr uint32_t kCasterStates = kOpaqueBlendState | kNoCullState << 10 | 419u << 20;
            constexpr uint32_t kReceiverStates = kAddBlendState | 421u << 20;
            return {Pass{se::kLitMeshVS, se::kLitForwardPS}, Pass{se::kLitMeshVS, se::kLitGBufferPS},
                    Pass{se::kLitMeshVS, se::kLitCombinePS}, Pass{se::kLitMeshVS, se::kLitDepthPS},
                    Pass{se::kLitMeshVS, se::kShadowCasterPS, kCasterStates},
                    Pass{se::kLitMeshVS, se::kShadowReceivePS, kReceiverStates}};
        }
        case se::kMaterialNullTechnique:
        case se::kMaterialStdTechnique:
        case se::kMaterialStdDMTechnique:
        case se::kMaterialStdPNTechnique:
        case se::kMaterialStdEstTechnique:
        case se::kMaterialConstantTechnique:
        case se::kMaterialSSSTechnique: {
            // Colour passes 0 and 3 with the variant's function, G-buffer passes 1 and 2 (2 the
            // translucent G-buffer's, with the surface's depth in its second target).
            const Pass colour{se::kLitMeshVS, materialFunctionOf(technique)};
            const Pass gbuffer{se::kLitMeshVS, se::kLitGBufferPS};
            const Pass translucent{se::kLitMeshVS, se::kLitGBufferDepthPS};
            return {colour, gbuffer, translucent, colour};
        }
        case se::kSkyTechnique: {
            const Pass colour{se::kLitMeshVS, se::kModelSkyPS};
            const Pass gbuffer{se::kLitMeshVS, se::kLitGBufferPS};
            const Pass translucent{se::kLitMeshVS, se::kLitGBufferDepthPS};
            return {colour, gbuffer, translucent, colour};
        }
        case se::kVertexUpdateTechnique: {
            // Pass 0 puts positions on their texels, pass 2 sums triangle normals on theirs.
            constexpr uint32_t depthAndCull = kNoCullState << 10 | kNoDepthState << 20;
            return {Pass{se::kUpdatePositionVS, se::kUpdatePositionPS, kOpaqueBlendState | depthAndCull}, Pass{},
                    Pass{se::kUpdateNormalVS, se::kUpdateNormalPS, kAddBlendState | depthAndCull}};
        }
        case se::kShadowTermTechnique: {
            std::vector<Pass> passes(8);
            passes[se::kShadowTermPass] = Pass{se::kLightQuadVS, se::kShadowTermPS};
            return passes;
        }
        case se::kLightVolumeTechnique: {
            // Shapes in passes 4 and 5, the full-screen quad in 8 and 9.
            std::vector<Pass> passes(10);
            passes[4] = passes[5] = Pass{se::kLightVolumeVS, se::kLightVolumePS};
            passes[8] = passes[9] = Pass{se::kLightQuadVS, se::kLightVolumePS};
            return passes;
        }
        default: return std::vector<Pass>(8);
    }
}

// Sprites (layout code 4 with draw flag 0x400000, and 2D sprites) and quads (layout code 4
// without it: plain quads and size billboards).
constexpr uint16_t kSpriteLayout = 68;
constexpr uint16_t kQuadLayout = 69;
// Ribbons (layout codes 2 and 10: screen strips, with a width and a direction for the 2D
// effects' bands) and lines (codes 1, 9 and 11).
constexpr uint16_t kRibbonLayout = 70;
constexpr uint16_t kLineLayout = 71;

struct Element {
    const char* semantic;
    uint32_t format, count, source, offset;
};

std::vector<Element> elementsOf(uint16_t layout) {
    switch (layout) {
        case se::kScreenQuadLayout:  // x, y, u, v
            return {{"Position", 1, 2, 0, 0}, {"TexCoord", 1, 2, 0, 8}};
        case se::kClearQuadLayout:  // x, y, z, r, g, b, a
            return {{"Position", 1, 3, 0, 0}, {"Color", 1, 4, 0, 12}};
        case se::kProjectionLayout:  // x, y, packed colour, unused (also the TV noise's bar)
            return {{"Position", 1, 2, 0, 0}, {"Color", 10, 4, 0, 8}};
        case se::kFilterLayout:  // x, y, u, v
            return {{"Position", 1, 4, 0, 0}};
        case se::kToneBakeLayout:  // x, y, u, v, colour
            return {{"Position", 1, 4, 0, 0}, {"Color", 10, 4, 0, 16}};
        case se::kFilterExLayout:  // x, y, u, v, s, t, colour
            return {{"Position", 1, 6, 0, 0}, {"Color", 10, 4, 0, 24}};
        case se::kLitMeshLayout:  // (x, y, z, 1), (nx, ny, nz, 0), (r, g, b, a)
            return {{"Position", 1, 4, 0, 0}, {"Normal", 1, 4, 0, 16}, {"Color", 1, 4, 0, 32}};
        case se::kModelSkinnedLayout:  // x, y, z, nx, ny, nz, u, v, joint bytes, weight bytes
            return {{"Position", 1, 3, 0, 0}, {"Normal", 1, 3, 0, 12}, {"TexCoord", 1, 2, 0, 24},
                    {"BlendIndices", 8, 4, 0, 32}, {"BlendWeight", 10, 4, 0, 36}};
        case se::kModelSkinned8Layout:  // as the figure's, then joint bytes 4-7, weight bytes 4-7
            return {{"Position", 1, 3, 0, 0},      {"Normal", 1, 3, 0, 12},      {"TexCoord", 1, 2, 0, 24},
                    {"BlendIndices", 8, 4, 0, 32}, {"BlendWeight", 10, 4, 0, 36}, {"BlendIndices", 8, 4, 0, 40},
                    {"BlendWeight", 10, 4, 0, 44}};
        case se::kUpdateTexelLayout:  // the vertex's texel number, low byte first
            return {{"TexCoord", 8, 4, 0, 0}};
        case se::kUpdateNormalLayout:  // a triangle's three texel numbers
            return {{"Position", 8, 12, 0, 0}};
        case se::kLightVolumeLayout:  // (x, y, z, 1)
            return {{"Position", 1, 4, 0, 0}};
        case se::kPositionLayout:  // x, y, z
            return {{"Position", 1, 3, 0, 0}};
        case se::kAdhesionLayout:  // x, y, z, colour, u, v, parameter, alpha, normal, tangent bytes
        case se::kLitFaceLayout:
            return {{"Position", 1, 3, 0, 0}, {"Color", 10, 4, 0, 12}, {"TexCoord", 3, 4, 0, 16},
                    {"Normal", 7, 8, 0, 24}};
        case kSpriteLayout:  // primitive vertices, then scale, rotation, corner bytes
            return {{"Position", 1, 3, 0, 0}, {"Color", 10, 4, 0, 12}, {"TexCoord", 3, 4, 0, 16},
                    {"Binormal", 3, 2, 0, 24}, {"TexCoord", 7, 4, 0, 28}};
        case kQuadLayout:  // primitive vertices, then rotation, corner x, corner y, variation
            return {{"Position", 1, 3, 0, 0}, {"Color", 10, 4, 0, 12}, {"TexCoord", 3, 4, 0, 16},
                    {"Binormal", 3, 4, 0, 24}};
        case se::kGpuLayoutB:  // x, y, z, colour, 12 bytes of zeros, a marker and the biased 8.8 width
            return {{"Position", 1, 3, 0, 0}, {"Color", 10, 4, 0, 12}, {"TexCoord", 3, 4, 0, 16},
                    {"Binormal", 3, 4, 0, 24}};
        case se::kGpuLayoutA:  // x, y, z, colour, four biased 16-bit values, corner code
        case se::kGpuLayoutC:
            return {{"Position", 1, 3, 0, 0}, {"Color", 10, 4, 0, 12}, {"TexCoord", 3, 4, 0, 16},
                    {"Binormal", 3, 2, 0, 24}};
        case se::kGpuLayoutE:  // x, y, z, colour, size, width, u, v, tangent bytes, side
            return {{"Position", 1, 3, 0, 0}, {"Color", 10, 4, 0, 12}, {"TexCoord", 3, 4, 0, 16},
                    {"Binormal", 7, 4, 0, 24}, {"TexCoord", 1, 1, 0, 28}};
        case se::kGpuLayoutD:  // i16 x, y, z, 0, colour, corner x, y, words 0-1, cell bytes, words 2-3
            return {{"Position", 3, 4, 0, 0}, {"Color", 10, 4, 0, 8}, {"Normal", 3, 4, 0, 12},
                    {"Binormal", 8, 4, 0, 20}, {"TexCoord", 3, 2, 0, 24}};
        case kRibbonLayout:  // primitive vertices, then signed width x 16, direction bytes
        case se::kPatternRibbonLayout:
            return {{"Position", 1, 3, 0, 0}, {"Color", 10, 4, 0, 12}, {"TexCoord", 3, 4, 0, 16},
                    {"Binormal", 3, 2, 0, 24}, {"TexCoord", 7, 4, 0, 28}};
        default:  // primitive vertices: x, y, z, colour bytes, u, v, 0, alpha
            return {{"Position", 1, 3, 0, 0}, {"Color", 10, 4, 0, 12}, {"TexCoord", 3, 4, 0, 16}};
    }
}

uint32_t elementWord(const Element& e) {
    return (e.format & 0x1F) << 6 | (e.count & 0x7F) << 11 | (e.source & 0xF) << 18 |
           (e.offset & 0x1FF) << 22;
}

void writeBlend(Image& img, uint32_t at, uint32_t preset) {
    uint32_t enable = 1, src = 4, dst = 5, op = 0, srcA = 1, dstA = 5, opA = 0, mask = 15;
    switch (preset & ~0xFFu ? preset & ~0xFFu : preset) {
        case kBlendOpaque: enable = 0, src = 1, dst = 0, srcA = 1, dstA = 0; break;
        case kBlendAlpha: break;
        case kBlendAdd: dst = 1, srcA = 0, dstA = 1; break;
        case kBlendAddAlpha: src = 1, dst = 1, srcA = 0, dstA = 1; break;
        case kBlendSubtract: dst = 1, op = 2, srcA = 0, dstA = 1; break;
        case kBlendPremultiplied: src = 1; break;
        case kBlendMultiply: src = 8, dst = 0, srcA = 0, dstA = 1; break;
        case kBlendConstant: src = 11, dst = 12, srcA = 11, dstA = 12; break;
        case kBlendMask: enable = 0, src = 1, dst = 0, srcA = 1, dstA = 0, mask = preset & 15; break;
        // One and one under the larger-of operation (4), for colour and alpha.
        case kBlendMaxMask: src = 1, dst = 1, op = 4, srcA = 1, dstA = 1, opA = 4, mask = preset & 15; break;
        default: break;
    }
    img.set32(at, enable << 1 | src << 9 | dst << 17 | op << 25);
    img.set8(at + 4, uint8_t(srcA));
    img.set8(at + 5, uint8_t(dstA));
    img.set16(at + 6, uint16_t(opA));
    for (uint32_t t = 0; t < 4; ++t) img.set8(at + 8 + t, uint8_t(mask));
}

void writeDepthStencil(Image& img, uint32_t at, uint32_t preset) {
    constexpr uint32_t kLessEqual = 3, kGreaterEqual = 6, kAlways = 7, kReplace = 2;
    uint32_t w0 = kAlways << 2, w1 = 0;
    switch (preset) {
        case kDepthTestWrite: w0 = 1 | 2 | kLessEqual << 2; break;
        case kDepthTest: w0 = 1 | kLessEqual << 2; break;
        case kDepthTestBehind: w0 = 1 | kGreaterEqual << 2; break;
        case kDepthWriteAlways: w0 = 1 | 2 | kAlways << 2; break;
        case kDepthStencilMark:
            w0 = kAlways << 2 | 1u << 6 | 0xFFu << 7 | 0xFFu << 15;
            w1 = kReplace | kAlways << 4 | kReplace << 16 | kAlways << 20;
            break;
        default: break;
    }
    img.set32(at, w0);
    img.set32(at + 4, w1);
}

void writeSampler(Image& img, uint32_t at, uint32_t preset) {
    constexpr uint32_t kClamp = 2;
    const uint32_t filter = preset == kSamplerPointClamp ? 0 : 7;
    img.set32(at, filter | kClamp << 8 | kClamp << 11 | kClamp << 14);
}

uint32_t entrySize(K kind, uint16_t index) {
    switch (kind) {
        case K::ConstantBuffer: return 40;
        case K::Function: return 84;
        case K::SamplerState: return 56;
        case K::BlendState:
        case K::RasterizerState: return 40;
        case K::Technique: return 28 + 40 * uint32_t(passesOf(index).size());
        case K::InputLayout: return 32 + 8 * uint32_t(elementsOf(index).size());
        default: return 32;
    }
}

class StringPool {
public:
    StringPool() { mBytes.push_back(0); }  // offset 0 stays "no text"
    uint32_t add(const std::string& text) {
        auto [it, inserted] = mOffsets.emplace(text, uint32_t(mBytes.size()));
        if (inserted) mBytes.insert(mBytes.end(), text.c_str(), text.c_str() + text.size() + 1);
        return it->second;
    }
    const std::vector<uint8_t>& bytes() const { return mBytes; }

private:
    std::map<std::string, uint32_t> mOffsets;
    std::vector<uint8_t> mBytes;
};

}  // namespace

// ---------------------------------------------------------------------------------------------

std::vector<ShaderFileEntry> buildShaderEntries() {
    std::vector<ShaderFileEntry> entries(se::kEntryCount);
    std::set<uint32_t> used;
    for (const ShaderEntryDesc& row : shaderEntryTable())
        if (row.hash != kFreeHash) used.insert(row.hash);
    for (uint16_t i = 1; i < se::kEntryCount; ++i) {
        ShaderFileEntry& e = entries[i];
        e.index = i;
        const ShaderEntryDesc* row = findShaderEntry(i);
        if (row) {
            e.kind = row->kind;
            e.name = row->name;
            e.arg = row->arg;
        } else {
            char name[24];
            std::snprintf(name, sizeof name, "Unused%04u", unsigned(i));
            e.name = name;
        }
        if (row && row->hash != kFreeHash) {
            e.hash = row->hash;  // checked against the name by the file builder
            continue;
        }
        while (used.count(shaderNameHash(e.name))) e.name += 'x';
        e.hash = shaderNameHash(e.name);
        used.insert(e.hash);
    }
    entries[se::kDisplayCopyPS].children = {se::kCopyVariant};
    entries[se::kPrimitivePS].children = {se::kPrimTextureChoice, se::kPrimInput};
    entries[se::kColourCorrectPS].children = {se::kColourCorrectChoice};
    // The occlusion term or the bounce term by the occlusion choice.
    entries[se::kOcclusionPS].children = {se::kOcclusionChoice};
    entries[se::kOcclusionBackFacePS].children = {se::kOcclusionChoice};
    // The outline's detect pass by screen variant, its composites with the fade on or off.
    entries[se::kOutlineDetect].children = {se::kOutlineScreenVariant};
    for (uint16_t c : {se::kOutlineCompositeFiltered, se::kOutlineCompositeFull, se::kOutlineCompositePlain})
        entries[c].children = {se::kOutlineFade};
    entries[se::kProjectionChoice].children = {se::kProjectionSourceChoice};
    // The god rays' composites by whether the occlusion factor was measured and scales the
    // rays; their smear and accumulation by whether it sets the width.
    for (uint16_t c : {se::kGodRaysComposite, se::kGodRaysCompositeGamma})
        entries[c].children = {se::kGodRaysFinalVariant, se::kGodRaysAlphaVariant};
    for (uint16_t c : {se::kGodRaysSmear, se::kGodRaysAccumulate})
        entries[c].children = {se::kGodRaysFinalVariant, se::kGodRaysWidthVariant};
    // Their bright passes (the bright pass, the first method's layout) by the grey switch.
    // and the mask variant.
    for (uint16_t c : {se::kGodRaysBright, se::kGodRaysLayout})
        entries[c].children = {se::kGodRaysGreyVariant, se::kGodRaysMaskVariant};
    entries[se::kImagePlanePS].children = {se::kImagePlaneVariant};
    entries[se::kImagePlaneCubePS].children = {se::kImagePlaneVariant};
    // The light functions take their variant from light 0's shading-function slot.
    // The lit colour functions take their tone-map operator from its slot.
    entries[se::kLitForwardPS].children = {se::kLightFunction, se::kToneMapOperator};
    entries[se::kLitCombinePS].children = {se::kToneMapOperator};
    for (uint16_t function = se::kMaterialStdPS; function <= se::kMaterialSSSPS; ++function)
        entries[function].children = {se::kToneMapOperator};
    // The standard material's colour pass over deferred light by its lighting-variant slot.
    entries[se::kMaterialStdPS].children.push_back(se::kLightingVariant);
    entries[se::kLightVolumePS].children = {se::kLightFunction, se::kLightShadowVariant,
                                            se::kLightTransVariant, se::kLightTargetVariant};
    // A light's own shadow: its filter choices as the receivers name them.
    entries[se::kLightShadowedGroup0].children = {se::kShadowFilter, se::kShadowPointFilter};
    entries[se::kLightShadowedGroup1].children = {se::kShadowFilter, se::kShadowPointFilter};
    entries[se::kShadowReceivePS].children = {se::kShadowFilter, se::kShadowPointFilter};
    entries[se::kShadowTermPS].children = {se::kShadowFilter};
    entries[se::kShadowBlurPS].children = {se::kShadowBlurDirection};
    entries[se::kGpuParticleVS].children = {se::kGpuKindSwitch};
    entries[se::kGpuParticlePS].children = {se::kGpuTextureSwitch};
    entries[se::kGpuNodePS].children = {se::kGpuNodeTextureSwitch};
    // Mesh vertices take their transform (rigid, or skinned by a weight count) from the
    // transform-variant slot; so do the vertex-update pass's points. The normal pass's vertices
    // take their corner from the corner switch.
    entries[se::kLitMeshVS].children = {se::kTransformVariant};
    entries[se::kUpdatePositionVS].children = {se::kTransformVariant};
    entries[se::kUpdateNormalVS].children = {se::kUpdateCorner};
    // The generated texture's parameter: its size exponent, component count and class
    // (two-dimensional, full precision), and the value every texel starts with.
    entries[se::kGeneratedTint].annotations = {
        {"GeneratedTexture", {se::kGeneratedTintExponent | se::kGeneratedTintComponents << 4}},
        {"GeneratedValue",
         {floatBits(se::kGeneratedTintValue[0]), floatBits(se::kGeneratedTintValue[1]),
          floatBits(se::kGeneratedTintValue[2]), floatBits(se::kGeneratedTintValue[3])}}};
    return entries;
}

uint32_t techniquePassCount(uint16_t technique) { return uint32_t(passesOf(technique).size()); }

StageIds techniquePassStages(const std::vector<ShaderFileEntry>& entries, uint16_t technique,
                             uint32_t pass) {
    StageIds ids{};
    const std::vector<Pass> passes = passesOf(technique);
    if (pass >= passes.size()) return ids;
    if (passes[pass].vertex) ids[0] = entries[passes[pass].vertex].id();
    if (passes[pass].pixel) ids[1] = entries[passes[pass].pixel].id();
    return ids;
}

ShaderFile buildShaderFile() {
    ShaderFile file;
    file.entries = buildShaderEntries();
    const std::vector<ShaderFileEntry>& entries = file.entries;
    const uint32_t n = uint32_t(entries.size());

    uint32_t stamp = 0xFFFFFFFFu;
    for (const ShaderFileEntry& e : entries) stamp = crc32Update(e.name.c_str(), stamp);
    file.stamp = stamp;

    Image img;
    StringPool strings;
    img.put32(kShaderFileMagic);
    img.put16(kShaderFileVersion);
    img.put16(0x0020);
    img.put32(file.stamp);
    img.put32(n);
    const uint32_t poolField = img.put32(0);
    const uint32_t offsetTable = img.reserve(4 * n);

    // Entries first, their out-of-line parts after all of them.
    std::vector<uint32_t> at(n, 0);
    for (uint32_t i = 1; i < n; ++i) {
        img.align(16);
        at[i] = img.reserve(entrySize(entries[i].kind, uint16_t(i)));
        img.set32(offsetTable + 4 * i, at[i]);
    }
    for (uint32_t i = 1; i < n; ++i) {
        const ShaderFileEntry& e = entries[i];
        const uint32_t a = at[i];
        img.set32(a + 0, strings.add(e.name));
        img.set32(a + 8, uint32_t(e.kind));
        img.set32(a + 16, crc32Update(e.name.c_str(), uint32_t(e.kind) * 0x9E3779B9u));
        switch (e.kind) {
            case K::ConstantBuffer: {
                const std::vector<Member> members = membersOf(e.index);
                img.set16(a + 24, uint16_t(e.arg));
                img.set16(a + 26, uint16_t(members.size()));
                if (!members.empty()) {
                    img.align(4);
                    img.set32(a + 32, img.size());
                    for (const Member& m : members) {
                        const uint32_t words = m.rows * m.columns;
                        img.put32(strings.add(m.name));
                        img.put32(m.cls << 19 | words << 22);
                        img.put32(3 | m.columns << 4 | m.rows << 8 | 1u << 20);
                        img.put32(0);
                        img.put32(m.position << 8);
                        img.put32(0);
                        img.put32(0);
                    }
                }
                img.align(16);
                img.set32(a + 36, img.size());
                for (float f : defaultData(e.index, e.arg)) img.put32(floatBits(f));
                break;
            }
            case K::Function: {
                img.set32(a + 28, uint32_t(e.children.size()) << 10);
                img.align(4);
                img.set32(a + 44, img.put32(3));  // a code tree of one leaf node
                if (!e.children.empty()) {
                    img.set32(a + 52, img.size());
                    for (uint16_t c : e.children) img.put16(c);
                    img.align(4);
                }
                break;
            }
            case K::SamplerState: writeSampler(img, a + 24, e.arg); break;
            case K::BlendState: writeBlend(img, a + 24, e.arg); break;
            case K::DepthStencilState: writeDepthStencil(img, a + 24, e.arg); break;
            case K::RasterizerState: img.set32(a + 24, 1 | (e.arg & 7) << 3); break;
            case K::Technique: {
                const std::vector<Pass> passes = passesOf(e.index);
                img.set16(a + 24, uint16_t(passes.size()));
                for (uint32_t p = 0; p < passes.size(); ++p) {
                    const StageIds ids = techniquePassStages(entries, e.index, p);
                    const uint32_t pa = a + 28 + 40 * p;
                    for (uint32_t s = 0; s < 6; ++s) img.set32(pa + 4 * s, ids[s]);
                    img.set32(pa + 24, passes[p].states);
                    img.set32(pa + 32, strings.add("p" + std::to_string(p)));
                }
                break;
            }
            case K::InputLayout: {
                const std::vector<Element> elements = elementsOf(e.index);
                img.set16(a + 24, uint16_t(elements.size()));
                for (uint32_t k = 0; k < elements.size(); ++k) {
                    img.set32(a + 32 + 8 * k, strings.add(elements[k].semantic));
                    img.set32(a + 36 + 8 * k, elementWord(elements[k]));
                }
                break;
            }
            default: break;
        }
        if (!e.annotations.empty()) {
            // The words, then one 28-byte record each (name, a vector of that many words, its
            // data); the entry counts them in bits 22-31 of its kind word.
            img.align(4);
            std::vector<uint32_t> data;
            for (const auto& [name, words] : e.annotations) {
                data.push_back(img.size());
                for (uint32_t w : words) img.put32(w);
            }
            img.set32(a + 20, img.size());
            for (size_t k = 0; k < e.annotations.size(); ++k) {
                const uint32_t r = img.reserve(28);
                img.set32(r, strings.add(e.annotations[k].first));
                img.set32(r + 4, 1u << 19 | uint32_t(e.annotations[k].second.size()) << 22);
                img.set32(r + 8, 3u | 1u << 20);
                img.set32(r + 24, data[k]);
            }
            img.set32(a + 8, uint32_t(e.kind) | uint32_t(e.annotations.size()) << 22);
        }
    }
    img.align(4);
    img.set32(poolField, img.size());
    img.putBytes(strings.bytes().data(), strings.bytes().size());
    img.align(4);
    file.bytes = std::move(img.bytes());
    return file;
}

// ---------------------------------------------------------------------------------------------
// Program keys.

namespace {

void appendFunctionWords(const std::vector<ShaderFileEntry>& entries,
                         const std::vector<uint32_t>& selection, uint32_t reference,
                         std::vector<uint32_t>& words, uint32_t depth) {
    if (reference & 0xFFFFF000u) words.push_back(reference & 0xFFFFF000u);
    const uint32_t index = reference & 0xFFF;
    if (index >= entries.size() || depth > 64) return;
    const ShaderFileEntry& f = entries[index];
    for (uint16_t c : f.children)
        if (entries[c].kind == K::Function)
            appendFunctionWords(entries, selection, selection[c], words, depth + 1);
    for (uint16_t c : f.children)
        if (entries[c].kind != K::Function && selection[c] != 0) words.push_back(selection[c]);
}

}  // namespace

std::vector<uint32_t> defaultSelection(const std::vector<ShaderFileEntry>& entries) {
    std::vector<uint32_t> selection(entries.size(), 0);
    for (const ShaderFileEntry& e : entries)
        if (e.kind == K::Function) selection[e.index] = e.index;
    return selection;
}

std::vector<uint32_t> programKeyWords(const std::vector<ShaderFileEntry>& entries,
                                      const StageIds& stages,
                                      const std::vector<uint32_t>& selection,
                                      const std::array<uint32_t, 4>& layouts, uint32_t encodings) {
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < 4; ++i)
        if (layouts[i]) words.push_back((layouts[i] & 0xFFFFF000u) | i);
    words.push_back(encodings);
    // Stage order of the key: vertex, hull, domain, geometry, pixel, compute.
    for (uint32_t stage : {0u, 3u, 4u, 2u, 1u, 5u})
        if (stages[stage]) appendFunctionWords(entries, selection, stages[stage], words, 0);
    return words;
}

ProgramKey programKeyOfWords(std::span<const uint32_t> words) {
    ProgramKey key;
    uint32_t check = 0xFFFFFFFFu;
    uint32_t hash = 0x811C9DC5u;
    for (uint32_t w : words) {
        const uint8_t be[4] = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)};
        check = crc32UpdateBytes(be, 4, check);
        const uint32_t x = w ^ 0x14DA14DAu;
        for (int b = 0; b < 4; ++b) hash = (hash * 16777619u) ^ ((x >> (8 * b)) & 0xFF);
    }
    key.hash = hash;
    key.check = check;
    return key;
}

// ---------------------------------------------------------------------------------------------
// Root package.

namespace {

// A shader of the package: its blob and the names its constant table binds.
struct Blob {
    std::vector<uint8_t> bytes;
    std::vector<gpu::ConstantDesc> constants;
    uint32_t colourMask = 0;
    uint32_t codeHash = 0;
};

std::optional<Blob> makeBlob(gpu::ShaderStage stage, std::string_view program,
                             std::vector<gpu::ConstantDesc> constants, std::string* error) {
    gpu::ShaderBlobWriter writer(stage, std::string(program));
    for (gpu::ConstantDesc& c : constants) writer.addConstant(c);
    Blob blob;
    if (!writer.build(blob.bytes, error)) return std::nullopt;
    std::unique_ptr<gpu::Shader> shader = gpu::createShaderFromBlob(blob.bytes, error);
    if (!shader) return std::nullopt;
    blob.constants = writer.constants();
    blob.colourMask = shader->colourOutputMask();
    blob.codeHash = crc32UpdateBytes(blob.bytes.data(), blob.bytes.size(), 0xFFFFFFFFu) | 0x400;
    return blob;
}

// Constant bindings of one stage as the shader system builds them from the constant table.
class BindingBuilder {
public:
    explicit BindingBuilder(const std::vector<ShaderFileEntry>& entries) : mEntries(entries) {}

    uint32_t findByName(std::string_view name) const {
        for (size_t i = 1; i < mEntries.size(); ++i)
            if (mEntries[i].name == name) return mEntries[i].id();
        return 0;
    }
    // Location word of a constant-buffer member, or 0.
    uint32_t findConstant(std::string_view name) const {
        for (size_t i = 1; i < mEntries.size(); ++i) {
            if (mEntries[i].kind != K::ConstantBuffer) continue;
            for (const Member& m : membersOf(uint16_t(i))) {
                if (name != m.name) continue;
                const uint32_t type = 3 | m.columns << 4 | m.rows << 8 | 1u << 20;
                return ((type >> 20) & 0xFF) | (((type >> 8) - 1) & 3) << 8 |
                       (((type >> 4) - 1) & 3) << 10 | (m.position & 0x3FF) << 12 |
                       uint32_t(i) << 22;
            }
        }
        return 0;
    }
    uint32_t enter(uint32_t index) {
        auto it = std::find(mUsed.begin(), mUsed.end(), index);
        if (it != mUsed.end()) return uint32_t(it - mUsed.begin());
        mUsed.push_back(index);
        return uint32_t(mUsed.size() - 1);
    }

    // Appends the stage's binding words; returns its count word. False when a name is unknown.
    bool addStage(const Blob& blob, std::vector<uint32_t>& bindings, uint32_t& countWord,
                  std::string* error) {
        using gpu::RegisterSet;
        auto skipped = [](const gpu::ConstantDesc& c) { return c.name.rfind("__", 0) == 0; };
        for (const gpu::ConstantDesc& c : blob.constants) {
            if (skipped(c) || c.registerSet == RegisterSet::Sampler) continue;
            const uint32_t location = findConstant(c.name);
            if (!location) return fail(error, "no constant-buffer member " + c.name);
            enter(location >> 22);
        }
        uint32_t samplers = 0, floats = 0;
        for (const gpu::ConstantDesc& c : blob.constants) {
            if (skipped(c) || c.registerSet != RegisterSet::Sampler) continue;
            std::string name = c.name.substr(0, c.name.find('+'));
            const size_t split = name.find("__");
            const std::string first = name.substr(0, split);
            const std::string second = split == std::string::npos ? "" : name.substr(split + 2);
            const uint32_t a = findByName(first), b = second.empty() ? 0 : findByName(second);
            if (!a || (!second.empty() && !b)) return fail(error, "no entry for sampler " + c.name);
            const uint32_t placeA = enter(a & 0xFFF), placeB = enter(b & 0xFFF);
            bindings.push_back((c.registerIndex & 0xFFFu) | placeA << 12 | placeB << 22);
            ++samplers;
        }
        for (const gpu::ConstantDesc& c : blob.constants) {
            if (skipped(c) || c.registerSet != RegisterSet::Float4) continue;
            const uint32_t location = findConstant(c.name);
            const uint32_t place = enter(location >> 22);
            const uint32_t integer = c.type.type == gpu::ParameterType::Int ||
                                     c.type.type == gpu::ParameterType::Bool;
            bindings.push_back(integer | (place & 0x1F) << 1 | ((location >> 12) & 0x3FF) << 6 |
                               uint32_t(c.registerIndex & 0xFF) << 16 |
                               uint32_t(c.registerCount & 0xFF) << 24);
            ++floats;
        }
        countWord = (samplers + floats) | samplers << 8 | floats << 12;
        return true;
    }
    const std::vector<uint32_t>& used() const { return mUsed; }

private:
    static bool fail(std::string* error, std::string message) {
        if (error) *error = std::move(message);
        return false;
    }
    const std::vector<ShaderFileEntry>& mEntries;
    std::vector<uint32_t> mUsed;
};

struct Record {
    ProgramKey key;
    uint32_t words[9];
    std::vector<uint32_t> bindings;
    std::vector<uint32_t> used;
    uint32_t package = 0;     // the package that holds it
    uint32_t vs = 0, ps = 0;  // its blobs
    std::array<uint32_t, 4> layouts{};
};

struct VertexEntry {
    uint32_t blob;
    std::array<uint32_t, 4> layouts;
    bool operator==(const VertexEntry&) const = default;
};

// The packages the generator writes: the root package, and the light package that holds the
// light volumes' programs (a package counts its records in a 16-bit field).
constexpr uint32_t kRootPackage = 0, kLightPackage = 1;

class PackageBuilder {
public:
    explicit PackageBuilder(const ShaderFile& file) : mFile(file) {}

    uint32_t addBlob(std::optional<Blob> blob) {
        if (!blob) {
            mFailed = true;
            return 0;
        }
        mBlobs.push_back(std::move(*blob));
        return uint32_t(mBlobs.size() - 1);
    }

    // One program: the pass's stage functions, the draw state the key reads, the two blobs; into
    // the root package, or into the package given. A key is held once over all the packages.
    bool add(const StageIds& stages, const std::vector<uint32_t>& selection,
             const std::array<uint32_t, 4>& layouts, uint32_t encodings, uint32_t vs, uint32_t ps) {
        return addTo(kRootPackage, stages, selection, layouts, encodings, vs, ps);
    }
    bool addTo(uint32_t package, const StageIds& stages, const std::vector<uint32_t>& selection,
               const std::array<uint32_t, 4>& layouts, uint32_t encodings, uint32_t vs,
               uint32_t ps) {
        const std::vector<uint32_t> words =
            programKeyWords(mFile.entries, stages, selection, layouts, encodings);
        const ProgramKey key = programKeyOfWords(words);
        const uint64_t both = uint64_t(key.hash) << 32 | key.check;
        if (mKeys.count(both)) return true;  // the same program under another technique
        if (mHashes.count(key.hash)) return fail("two programs share the key hash");
        mKeys.insert(both);
        mHashes.insert(key.hash);

        Record r{};
        r.key = key;
        BindingBuilder bindings(mFile.entries);
        uint32_t vertexCount = 0, pixelCount = 0;
        if (!bindings.addStage(mBlobs[vs], r.bindings, vertexCount, &mError) ||
            !bindings.addStage(mBlobs[ps], r.bindings, pixelCount, &mError)) {
            mFailed = true;
            return false;
        }
        r.used = bindings.used();
        r.words[0] = mBlobs[ps].colourMask & 0xFF;
        r.words[2] = vertexCount;
        r.words[3] = pixelCount;
        r.package = package;
        r.vs = vs;
        r.ps = ps;
        r.layouts = layouts;
        mRecords.push_back(std::move(r));
        return true;
    }

    bool failed() const { return mFailed; }
    const std::string& error() const { return mError; }

    // The file of one package: its records, the entries they name (in the order of their first
    // use) and the blobs of those entries, each once in the body, 4-byte aligned.
    std::vector<uint8_t> build(uint32_t package) {
        static constexpr const char* kNames[] = {"root", "light"};
        std::vector<Record> records;
        std::vector<VertexEntry> vertexEntries;
        std::vector<uint32_t> pixelEntries;
        for (const Record& held : mRecords) {
            if (held.package != package) continue;
            Record r = held;
            r.words[4] = r.words[6] = entryOf(vertexEntries, VertexEntry{r.vs, r.layouts});
            r.words[5] = entryOf(pixelEntries, r.ps);
            records.push_back(std::move(r));
        }
        // The header counts records, shader entries and layouts in 16 bits.
        if (records.size() > 0xFFFF || vertexEntries.size() > 0xFFFF ||
            pixelEntries.size() > 0xFFFF) {
            fail(std::string(kNames[package]) + " package: " + std::to_string(records.size()) +
                 " records, more than its header's 16-bit count holds");
            return {};
        }
        std::vector<uint8_t> body;
        std::map<uint32_t, uint32_t> offsets;  // blob, its place in the body
        auto place = [&](uint32_t blob) {
            if (offsets.count(blob)) return;
            offsets[blob] = uint32_t(body.size());
            body.insert(body.end(), mBlobs[blob].bytes.begin(), mBlobs[blob].bytes.end());
            while (body.size() % 4) body.push_back(0);
        };
        for (const VertexEntry& v : vertexEntries) place(v.blob);
        for (uint32_t p : pixelEntries) place(p);

        Image t;  // the table block
        for (int i = 0; i < 7; ++i) t.put32(0);
        const uint32_t buckets = t.reserve(4 * kBuckets);
        const uint32_t recordTable = t.reserve(36 * uint32_t(records.size()));

        const uint32_t arrayA = t.size();
        t.set32(0x00, arrayA);
        std::vector<uint32_t> aIndex, bIndex;
        uint32_t aCount = 0;
        for (const Record& r : records) {
            aIndex.push_back(aCount);
            for (uint32_t w : r.bindings) t.put32(w);
            aCount += uint32_t(r.bindings.size());
        }
        if (aCount == 0) t.put32(0);
        const uint32_t arrayB = t.size();
        t.set32(0x04, arrayB);
        uint32_t bCount = 0;
        for (const Record& r : records) {
            bIndex.push_back(bCount);
            for (uint32_t w : r.used) t.put32(w);
            bCount += uint32_t(r.used.size());
        }
        if (bCount == 0) t.put32(0);

        t.set32(0x08, t.size());  // input layouts, one per vertex-shader entry
        for (const VertexEntry& v : vertexEntries) {
            for (uint32_t id : v.layouts) t.put32(id);
            t.put32(crc32UpdateBytes(v.layouts.data(), sizeof v.layouts, 0xFFFFFFFFu));
            t.put32(0);
        }
        t.set32(0x0C, t.size());
        for (const VertexEntry& v : vertexEntries) {
            t.put32(mBlobs[v.blob].codeHash);
            t.put32(mBlobs[v.blob].codeHash);
            t.put32(offsets.at(v.blob));
        }
        t.set32(0x10, t.size());
        for (uint32_t p : pixelEntries) {
            t.put32(mBlobs[p].codeHash);
            t.put32(mBlobs[p].codeHash);
            t.put32(offsets.at(p));
        }
        // Nodes: node 0 unused; each bucket's chain in record order.
        const uint32_t nodes = t.size();
        t.set32(0x18, nodes);
        t.reserve(16);
        std::vector<uint32_t> tail(kBuckets, 0);
        for (uint32_t i = 0; i < records.size(); ++i) {
            const Record& r = records[i];
            const uint32_t node = (t.size() - nodes) / 16;
            t.put32(r.key.hash);
            t.put32(r.key.check);
            t.put32(0);
            t.put32(i);
            const uint32_t bucket = r.key.hash & (kBuckets - 1);
            if (tail[bucket]) t.set32(nodes + 16 * tail[bucket] + 8, node);
            else t.set32(buckets + 4 * bucket, node);
            tail[bucket] = node;
        }
        for (uint32_t i = 0; i < records.size(); ++i) {
            Record& r = records[i];
            r.words[1] = aIndex[i];
            r.words[7] = bIndex[i];
            r.words[8] = uint32_t(r.used.size());
            for (uint32_t w = 0; w < 9; ++w) t.set32(recordTable + 36 * i + 4 * w, r.words[w]);
        }
        t.align(4);

        Image out;
        out.put32(kPackageMagic);
        out.put32(mFile.stamp);
        out.put16(uint16_t(kPackageHeaderSize));
        out.put16(uint16_t(records.size()));
        out.put16(uint16_t(vertexEntries.size()));
        out.put16(uint16_t(pixelEntries.size()));
        out.put16(0);
        out.put16(uint16_t(vertexEntries.size()));
        out.put32(uint32_t(records.size()));
        out.put32(0);
        out.put32(uint32_t(body.size()));
        out.put32(kPackageHeaderSize + t.size());
        out.putBytes(t.bytes().data(), t.size());
        out.putBytes(body.data(), body.size());
        return std::move(out.bytes());
    }

private:
    bool fail(std::string message) {
        mError = std::move(message);
        mFailed = true;
        return false;
    }
    template <class Entry>
    static uint32_t entryOf(std::vector<Entry>& entries, const Entry& wanted) {
        const auto at = std::find(entries.begin(), entries.end(), wanted);
        if (at != entries.end()) return uint32_t(at - entries.begin());
        entries.push_back(wanted);
        return uint32_t(entries.size() - 1);
    }

    const ShaderFile& mFile;
    std::vector<Blob> mBlobs;
    std::vector<Record> mRecords;
    std::set<uint64_t> mKeys;
    std::set<uint32_t> mHashes;
    std::string mError;
    bool mFailed = false;
};

constexpr uint16_t kPrimitiveLayouts[] = {66, 67, 68, 69, 70, 71};

// The shape a light variant entry (1300-1324) computes.
gpu::LightShape lightShapeOf(uint16_t entry) {
    using S = gpu::LightShape;
    if (entry <= 1303) return S::Infinite;
    if (entry <= 1307) return S::Point;
    if (entry <= 1311) return S::PointRange;
    if (entry == 1313) return S::Spot;  // also the spot form of the approximate variants
    if (entry <= 1315) return S::Spot;
    if (entry <= 1319) return S::SpotRange;
    if (entry == 1320) return S::Capsule;
    return S::Cuboid;
}
constexpr uint32_t kEncodings = 16;  // one colour target, any output encoding
// The output encoding of a readable depth texture's colour view (the engine's depth format,
// D24S8): the scene's depth targets that draws and their depth copies write packed depth into.
constexpr uint32_t kDepthColourEncoding = 10;

}  // namespace

ShaderPackages buildShaderPackages(const ShaderFile& file, std::string* error) {
    using gpu::ShaderStage;
    const std::vector<ShaderFileEntry>& e = file.entries;
    // A sampler's name: its sampler state, then its texture (binding bits 12-21, 22-31).
    const std::string baseMap = e[se::kLinearClampSampler].name + "__" + e[se::kBaseMap].name;
    std::string blobError;
    PackageBuilder pkg(file);

    const uint32_t screenVS = pkg.addBlob(makeBlob(ShaderStage::Vertex, gpu::kScreenQuadVS, {}, &blobError));
    const uint32_t copyPS = pkg.addBlob(makeBlob(
        ShaderStage::Pixel, gpu::kCopyGammaPS,
        {gpu::samplerConstant(baseMap, 0), gpu::floatConstant("OutputGamma", 0, 1, 4)}, &blobError));
    const uint32_t copySrgbPS = pkg.addBlob(makeBlob(
        ShaderStage::Pixel, gpu::kCopyGammaSrgbPS,
        {gpu::samplerConstant(baseMap, 0), gpu::floatConstant("OutputGamma", 0, 1, 4)}, &blobError));
    const uint32_t clearVS = pkg.addBlob(makeBlob(ShaderStage::Vertex, gpu::kClearQuadVS, {}, &blobError));
    // The scene's depth map, read texel for pixel, into a translucent G-buffer's depth target.
    const uint32_t depthCopyPS = pkg.addBlob(makeBlob(
        ShaderStage::Pixel, gpu::kLightDepthCopyPS,
        {gpu::samplerConstant(e[se::kPointClampSampler].name + "__" + e[se::kDepthMap].name, 0)},
        &blobError));
    const uint32_t colourPS = pkg.addBlob(makeBlob(ShaderStage::Pixel, gpu::kVertexColourPS, {}, &blobError));
    const uint32_t primVS = pkg.addBlob(makeBlob(
        ShaderStage::Vertex, gpu::kPrimitiveVS,
        {gpu::floatConstant("CameraViewProj", 0, 4, 4), gpu::floatConstant("PrimTexelSize", 4, 1, 4)},
        &blobError));
    const uint32_t adhesionVS = pkg.addBlob(makeBlob(
        ShaderStage::Vertex, gpu::kAdhesionVS, {gpu::floatConstant("CameraViewProj", 0, 4, 4)}, &blobError));
    const uint32_t litFaceVS = pkg.addBlob(makeBlob(
        ShaderStage::Vertex, gpu::kLitFaceVS, {gpu::floatConstant("CameraViewProj", 0, 4, 4)}, &blobError));
    const uint32_t billboardVS = pkg.addBlob(makeBlob(
        ShaderStage::Vertex, gpu::kSpriteBillboardVS,
        {gpu::floatConstant("CameraViewProj", 0, 4, 4), gpu::floatConstant("PrimTexelSize", 4, 1, 4)},
        &blobError));
    const uint32_t primScreenVS = pkg.addBlob(makeBlob(
        ShaderStage::Vertex, gpu::kPrimitiveScreenVS,
        {gpu::floatConstant("PrimViewport", 0, 1, 4), gpu::floatConstant("PrimTexelSize", 4, 1, 4)},
        &blobError));
    const uint32_t ribbonScreenVS = pkg.addBlob(makeBlob(
        ShaderStage::Vertex, gpu::kRibbonScreenVS,
        {gpu::floatConstant("PrimViewport", 0, 1, 4), gpu::floatConstant("PrimTexelSize", 4, 1, 4)},
        &blobError));
    const uint32_t lineScreenVS = pkg.addBlob(makeBlob(
        ShaderStage::Vertex, gpu::kLineScreenVS, {gpu::floatConstant("PrimViewport", 0, 1, 4)}, &blobError));
    // World-space ribbons (the trails' strips) widen each point pair across their direction.
    const uint32_t ribbonVS = pkg.addBlob(makeBlob(
        ShaderStage::Vertex, gpu::kRibbonVS,
        {gpu::floatConstant("CameraViewProj", gpu::kRibbonViewProjRegister, 4, 4),
         gpu::floatConstant("CameraEye", gpu::kRibbonEyeRegister, 1, 4)},
        &blobError));
    // World lines count their texture coordinates in 1/4096; screen sprites spread their corners.
    const uint32_t worldLineVS = pkg.addBlob(makeBlob(ShaderStage::Vertex, gpu::kWorldLineVS,
                                                      {gpu::floatConstant("CameraViewProj", 0, 4, 4)}, &blobError));
    const uint32_t spriteScreenVS = pkg.addBlob(makeBlob(
        ShaderStage::Vertex, gpu::kSpriteScreenVS,
        {gpu::floatConstant("PrimViewport", 0, 1, 4), gpu::floatConstant("PrimTexelSize", 4, 1, 4)},
        &blobError));
    const uint32_t ribbonTexelVS = pkg.addBlob(makeBlob(
        ShaderStage::Vertex, gpu::kRibbonTexelVS,
        {gpu::floatConstant("CameraViewProj", gpu::kRibbonViewProjRegister, 4, 4),
         gpu::floatConstant("CameraEye", gpu::kRibbonEyeRegister, 1, 4),
         gpu::floatConstant("PrimTexelSize", gpu::kRibbonTexelSizeRegister, 1, 4)},
        &blobError));
    const uint32_t texturedPS = pkg.addBlob(
        makeBlob(ShaderStage::Pixel, gpu::kTexturedPS, {gpu::samplerConstant(baseMap, 0)}, &blobError));
    const uint32_t texturedLinearPS = pkg.addBlob(makeBlob(
        ShaderStage::Pixel, gpu::kTexturedLinearPS, {gpu::samplerConstant(baseMap, 0)}, &blobError));
    const uint32_t colourLinearPS =
        pkg.addBlob(makeBlob(ShaderStage::Pixel, gpu::kVertexColourLinearPS, {}, &blobError));
    // Their forms for a readable depth texture: the same alpha (so the same alpha test), the
    // packed depth of the pixel in place of the colour.
    std::map<uint32_t, uint32_t> packedDepthOf = {
        {colourPS, pkg.addBlob(makeBlob(ShaderStage::Pixel, gpu::kPackedDepthVertexColourPS, {}, &blobError))},
        {texturedPS, pkg.addBlob(makeBlob(ShaderStage::Pixel, gpu::kPackedDepthTexturedPS,
                                          {gpu::samplerConstant(baseMap, 0)}, &blobError))},
        {texturedLinearPS, pkg.addBlob(makeBlob(ShaderStage::Pixel, gpu::kPackedDepthTexturedLinearPS,
                                                {gpu::samplerConstant(baseMap, 0)}, &blobError))},
        {colourLinearPS,
         pkg.addBlob(makeBlob(ShaderStage::Pixel, gpu::kPackedDepthVertexColourLinearPS, {}, &blobError))}};
    const std::string toneMap = e[se::kLinearClampSampler].name + "__" + e[se::kToneCurveMap].name;
    const std::string volumeMap = e[se::kVolumeSampling].name + "__" + e[se::kVolumeMap].name;
    const uint32_t planeVS = pkg.addBlob(makeBlob(
        ShaderStage::Vertex, gpu::kImagePlaneVS,
        {gpu::floatConstant("PlaneColour", 0, 1, 4), gpu::floatConstant("PlaneMatrix", 1, 4, 4)},
        &blobError));
    auto correction = [&](std::string_view program, const std::string* lookup,
                          gpu::ParameterType type) {
        std::vector<gpu::ConstantDesc> constants = {gpu::samplerConstant(baseMap, 0)};
        if (lookup) constants.push_back(gpu::samplerConstant(*lookup, 1, type));
        for (const gpu::ConstantDesc& c : {gpu::floatConstant("ColourMatrix", 0, 4, 4),
                                           gpu::floatConstant("ColourGamma", 4, 1, 4),
                                           gpu::floatConstant("ColourStrength", 5, 1, 4)})
            constants.push_back(c);
        return pkg.addBlob(makeBlob(ShaderStage::Pixel, program, constants, &blobError));
    };
    const uint32_t correctPS =
        correction(gpu::kColourCorrectPS, nullptr, gpu::ParameterType::Sampler2D);
    const uint32_t tonePS =
        correction(gpu::kColourToneCurvePS, &toneMap, gpu::ParameterType::Sampler2D);
    const uint32_t volumePS =
        correction(gpu::kColourVolumePS, &volumeMap, gpu::ParameterType::Sampler3D);
    // Screen filters: the extended filter vertices, the tone-map luminance passes, the blur's.
    const std::string copyOf811 = e[se::kPointClampSampler].name + "__" + e[se::kTargetCopy].name;
    const uint32_t filterExVS = pkg.addBlob(makeBlob(ShaderStage::Vertex, gpu::kFilterExVS, {}, &blobError));
    auto filterPS = [&](std::string_view program, bool second, const char* block, uint32_t registers) {
        std::vector<gpu::ConstantDesc> constants = {gpu::samplerConstant(baseMap, 0)};
        if (second) constants.push_back(gpu::samplerConstant(copyOf811, 1));
        if (block) constants.push_back(gpu::floatConstant(block, 0, 1, 4, registers));
        return pkg.addBlob(makeBlob(ShaderStage::Pixel, program, constants, &blobError));
    };
    const uint32_t toneLogPS = filterPS(gpu::kToneLogLumPS, false, nullptr, 0);
    const uint32_t toneReducePS = filterPS(gpu::kToneReducePS, false, nullptr, 0);
    // The adaptation input takes the exposure of the picture back out (the tone-map block).
    const uint32_t toneAdaptPS = pkg.addBlob(makeBlob(
        ShaderStage::Pixel, gpu::kToneAdaptPS,
        {gpu::samplerConstant(baseMap, 0), gpu::samplerConstant(copyOf811, 1), gpu::floatConstant("MipBlendColour", 0, 1, 4),
         gpu::floatConstant("ToneMap", 1, 1, 4)},
        &blobError));
    const uint32_t toneQueryPS = filterPS(gpu::kToneQueryPS, false, nullptr, 0);
    const uint32_t blurHorizontalPS = filterPS(gpu::kBlurHorizontalPS, false, "BlurTaps", 17);
    const uint32_t blurVerticalPS = filterPS(gpu::kBlurVerticalPS, false, "BlurTaps", 17);
    const uint32_t blurCompositePS = filterPS(gpu::kBlurCompositePS, true, nullptr, 0);
    auto linearOf = [&](uint16_t slot) { return e[se::kLinearClampSampler].name + "__" + e[slot].name; };
    auto bloomPS = [&](std::string_view program, std::vector<gpu::ConstantDesc> more) {
        std::vector<gpu::ConstantDesc> constants = {gpu::samplerConstant(baseMap, 0)};
        constants.insert(constants.end(), more.begin(), more.end());
        return pkg.addBlob(makeBlob(ShaderStage::Pixel, program, constants, &blobError));
    };
    const std::string depthPoint = e[se::kPointClampSampler].name + "__" + e[se::kDepthMap].name;
    auto dofPS = [&](std::string_view program, bool blurred) {
        std::vector<gpu::ConstantDesc> constants = {gpu::samplerConstant(baseMap, 0),
                                                    gpu::samplerConstant(depthPoint, 1)};
        if (blurred) constants.push_back(gpu::samplerConstant(linearOf(se::kDofBlurredMap), 2));
        constants.push_back(gpu::floatConstant("DofBlock", 0, 1, 4, 13));
        return pkg.addBlob(makeBlob(ShaderStage::Pixel, program, constants, &blobError));
    };
    const uint32_t fishEyePS = pkg.addBlob(makeBlob(
        ShaderStage::Pixel, gpu::kFishEyePS,
        {gpu::samplerConstant(baseMap, 0), gpu::floatConstant("FishEyeCurvature", 0, 1, 4)}, &blobError));
    const uint32_t radialBlurPS = pkg.addBlob(makeBlob(
        ShaderStage::Pixel, gpu::kRadialBlurPS,
        {gpu::samplerConstant(baseMap, 0), gpu::samplerConstant(linearOf(se::kRadialBlurMask), 1),
         gpu::floatConstant("RadialBlock", 0, 1, 4, 3), gpu::floatConstant("BlurTaps", 3, 1, 4, 1)},
        &blobError));
    const uint32_t dofDownsamplePS = dofPS(gpu::kDofDownsamplePS, false);
    const uint32_t tvNoisePS = pkg.addBlob(makeBlob(
        ShaderStage::Pixel, gpu::kTVNoisePS,
        {gpu::samplerConstant(baseMap, 0), gpu::samplerConstant(linearOf(se::kTVNoiseMap), 1),
         gpu::samplerConstant(linearOf(se::kTVMaskMap), 2), gpu::floatConstant("BlurTaps", 0, 1, 4, 1),
         gpu::floatConstant("TVNoise", 1, 1, 4, 5)},
        &blobError));
    // The haze's three sources and the volume noise's own pass; the noise volume through the
    // volume slot.
    auto hazePS = [&](std::string_view program, const std::string& source, bool depth) {
        std::vector<gpu::ConstantDesc> constants = {gpu::samplerConstant(baseMap, 0),
                                                    gpu::samplerConstant(linearOf(se::kVolumeMap), 1),
                                                    gpu::samplerConstant(source, 2), gpu::floatConstant("HazeBlock", 0, 1, 4, 3)};
        if (depth) {
            constants.push_back(gpu::floatConstant("CameraInvViewProj", gpu::kHazeCameraFirst, 4, 4));
            constants.push_back(gpu::floatConstant("CameraEye", gpu::kHazeCameraFirst + 4, 1, 4));
        }
        return pkg.addBlob(makeBlob(ShaderStage::Pixel, program, constants, &blobError));
    };
    const uint32_t hazeSourcePS = hazePS(gpu::kHazeSourcePS, linearOf(se::kTargetCopy), false);
    const uint32_t hazeInvertedPS = hazePS(gpu::kHazeSourceInvertedPS, linearOf(se::kTargetCopy), false);
    const uint32_t hazeDepthPS = hazePS(gpu::kHazeDepthPS, depthPoint, true);
    const uint32_t volumeNoisePS = pkg.addBlob(makeBlob(
        ShaderStage::Pixel, gpu::kVolumeNoisePS,
        {gpu::samplerConstant(depthPoint, 1), gpu::samplerConstant(linearOf(se::kVolumeMap), 2),
         gpu::floatConstant("VolumeNoise", 0, 1, 4, 4)},
        &blobError));
    const uint32_t dofThinLensPS = dofPS(gpu::kDofThinLensPS, true);
    const uint32_t dofCompositePS = dofPS(gpu::kDofCompositePS, true);
    const uint32_t dofCompositeSoftPS = dofPS(gpu::kDofCompositeSoftPS, true);
    auto edgePS = [&](std::string_view program) {
        return pkg.addBlob(makeBlob(ShaderStage::Pixel, program,
                                    {gpu::samplerConstant(baseMap, 0), gpu::samplerConstant(depthPoint, 1),
                                     gpu::floatConstant("EdgeAntiAlias", 0, 1, 4)},
                                    &blobError));
    };
    const uint32_t edgeCrossPS = edgePS(gpu::kEdgeAntiAliasCrossPS);
    const uint32_t edgeBoxPS = edgePS(gpu::kEdgeAntiAliasBoxPS);
    const uint32_t edgeWeightPS = edgePS(gpu::kEdgeWeightPS);
    auto raysPS = [&](std::string_view program) {
        return pkg.addBlob(makeBlob(ShaderStage::Pixel, program,
                                    {gpu::samplerConstant(baseMap, 0), gpu::samplerConstant(depthPoint, 1),
                                     gpu::floatConstant("GodRays", 0, 1, 4, 5),
                                     gpu::floatConstant("GodRaysSamples", 5, 1, 4, 8)},
                                    &blobError));
    };
    const uint32_t raysBrightPS = raysPS(gpu::kGodRaysBrightPS);
    const uint32_t raysSmearPS = raysPS(gpu::kGodRaysSmearPS);
    const uint32_t raysCompositePS = raysPS(gpu::kGodRaysCompositePS);
    const uint32_t raysCompositeGammaPS = raysPS(gpu::kGodRaysCompositeGammaPS);
    const uint32_t raysLayoutPS = raysPS(gpu::kGodRaysLayoutPS);
    const uint32_t raysReducePS = raysPS(gpu::kGodRaysReducePS);
    const uint32_t raysLayoutInversePS = raysPS(gpu::kGodRaysLayoutInversePS);
    const uint32_t raysAccumulatePS = raysPS(gpu::kGodRaysAccumulatePS);
    // The occlusion variants, which also read the factor texture, and the factor's program.
    const std::string raysFactor = e[se::kPointClampSampler].name + "__" + e[se::kGodRaysOcclusionMap].name;
    auto raysOccludedPS = [&](std::string_view program) {
        return pkg.addBlob(makeBlob(ShaderStage::Pixel, program,
                                    {gpu::samplerConstant(baseMap, 0), gpu::samplerConstant(depthPoint, 1),
                                     gpu::samplerConstant(raysFactor, 2),
                                     gpu::floatConstant("GodRays", 0, 1, 4, 5),
                                     gpu::floatConstant("GodRaysSamples", 5, 1, 4, 8)},
                                    &blobError));
    };
    const uint32_t raysBrightGreyPS = raysPS(gpu::kGodRaysBrightGreyPS);
    const uint32_t raysLayoutGreyPS = raysPS(gpu::kGodRaysLayoutGreyPS);
    uint32_t raysMaskedPS[2][2][3];
    for (int pass = 0; pass < 2; ++pass)
        for (int grey = 0; grey < 2; ++grey)
            for (int mask = 0; mask < 3; ++mask)
                raysMaskedPS[pass][grey][mask] = raysPS(gpu::kGodRaysMaskedPS[pass][grey][mask]);
    const uint32_t raysSmearWidePS = raysOccludedPS(gpu::kGodRaysSmearWidePS);
    const uint32_t raysAccumulateWidePS = raysOccludedPS(gpu::kGodRaysAccumulateWidePS);
    const uint32_t raysCompositeOccludedPS = raysOccludedPS(gpu::kGodRaysCompositeOccludedPS);
    const uint32_t raysCompositeGammaOccludedPS = raysOccludedPS(gpu::kGodRaysCompositeGammaOccludedPS);
    const uint32_t raysOcclusionPS = pkg.addBlob(makeBlob(
        ShaderStage::Pixel, gpu::kGodRaysOcclusionPS,
        {gpu::samplerConstant(e[se::kPointClampSampler].name + "__" + e[se::kGodRaysOcclusionDepth].name, 0),
         gpu::floatConstant("OcclusionLight", 0, 1, 4), gpu::floatConstant("CameraViewProj", 1, 4, 4),
         gpu::floatConstant("CameraProj", 5, 4, 4)},
        &blobError));
    auto chromaticPS = [&](std::string_view program) {
        return pkg.addBlob(makeBlob(ShaderStage::Pixel, program,
                                    {gpu::samplerConstant(baseMap, 0), gpu::samplerConstant(toneMap, 1),
                                     gpu::floatConstant("ChromaticBlock", 0, 1, 4, 3)},
                                    &blobError));
    };
    const uint32_t chromaticFinalPS = chromaticPS(gpu::kCaFinalPS);
    const uint32_t chromaticFinalTonePS = chromaticPS(gpu::kCaFinalTonePS);
    const uint32_t chromaticBlurPS = chromaticPS(gpu::kCaBlurPS);
    // The bokeh depth of field: the source, a second input (the depth or a reduced map), the
    // focus and tap blocks; the motion blur: the picture, the depth, the velocities, its block.
    auto bokehPS = [&](std::string_view program) {
        return pkg.addBlob(makeBlob(ShaderStage::Pixel, program,
                                    {gpu::samplerConstant(baseMap, 0), gpu::samplerConstant(depthPoint, 1),
                                     gpu::floatConstant("DofBlock", 0, 1, 4, 13),
                                     gpu::floatConstant("BokehTaps", gpu::kBokehTapRegister, 1, 4,
                                                        2 + gpu::kBokehMaxTaps)},
                                    &blobError));
    };
    auto motionPS = [&](std::string_view program) {
        return pkg.addBlob(makeBlob(ShaderStage::Pixel, program,
                                    {gpu::samplerConstant(baseMap, 0), gpu::samplerConstant(depthPoint, 1),
                                     gpu::samplerConstant(copyOf811, 2),
                                     gpu::floatConstant("MotionBlock", 0, 1, 4, 5)},
                                    &blobError));
    };
    const uint32_t bokehPrefilterPS = bokehPS(gpu::kBokehPrefilterPS);
    const uint32_t bokehFarGatherPS = bokehPS(gpu::kBokehFarGatherPS);
    const uint32_t bokehFarCompositePS = bokehPS(gpu::kBokehFarCompositePS);
    const uint32_t bokehNearSpreadPS = bokehPS(gpu::kBokehNearSpreadPS);
    const uint32_t bokehNearGatherPS = bokehPS(gpu::kBokehNearGatherPS);
    const uint32_t bokehNearCompositePS = bokehPS(gpu::kBokehNearCompositePS);
    const uint32_t motionSourcePS = motionPS(gpu::kMotionBlurSourcePS);
    const uint32_t motionVelocityPS = motionPS(gpu::kMotionBlurVelocityPS);
    const uint32_t motionBlurPS[4] = {motionPS(gpu::kMotionBlur8PS), motionPS(gpu::kMotionBlurMedian8PS),
                                      motionPS(gpu::kMotionBlur16PS), motionPS(gpu::kMotionBlurMedian16PS)};
    const uint32_t motionCompositePS = motionPS(gpu::kMotionBlurCompositePS);
    auto occlusionPS = [&](std::string_view program) {
        return pkg.addBlob(makeBlob(ShaderStage::Pixel, program,
                                    {gpu::samplerConstant(linearOf(se::kOcclusionLocalMap), 0),
                                     gpu::samplerConstant(linearOf(se::kOcclusionGlobalMap), 1),
                                     gpu::samplerConstant(depthPoint, 2),
                                     gpu::floatConstant("OcclusionComposite", 0, 1, 4)},
                                    &blobError));
    };
    const uint32_t occlusionCompositePS = occlusionPS(gpu::kOcclusionCompositePS);
    const uint32_t bounceCompositePS = occlusionPS(gpu::kBounceCompositePS);
    // The occlusion's building blocks: the linear depths, the weighted blurs, the intensity
    // table, the occlusion technique's passes.
    auto pointOf = [&](uint16_t slot) { return e[se::kPointClampSampler].name + "__" + e[slot].name; };
    auto linearDepthPS = [&](std::string_view program) {
        return pkg.addBlob(makeBlob(ShaderStage::Pixel, program,
                                    {gpu::samplerConstant(depthPoint, 0), gpu::floatConstant("CameraProj", 0, 4, 4)},
                                    &blobError));
    };
    const uint32_t linearDepthProgramPS = linearDepthPS(gpu::kLinearDepthPS);
    const uint32_t reducedDepthPS = linearDepthPS(gpu::kReducedDepthPS);
    const uint32_t reducedLinearDepthPS = linearDepthPS(gpu::kReducedLinearDepthPS);
    auto occlusionBlurPS = [&](std::string_view program) {
        return pkg.addBlob(makeBlob(ShaderStage::Pixel, program,
                                    {gpu::samplerConstant(pointOf(se::kBaseMap), 0),
                                     gpu::samplerConstant(pointOf(se::kOcclusionIntensityTable), 1),
                                     gpu::floatConstant("BlurTaps", 0, 1, 4, gpu::kOcclusionBlurRegisters)},
                                    &blobError));
    };
    const uint32_t occlusionBlurHPS = occlusionBlurPS(gpu::kOcclusionBlurHPS);
    const uint32_t occlusionBlurVPS = occlusionBlurPS(gpu::kOcclusionBlurVPS);
    const uint32_t occlusionTablePS = pkg.addBlob(makeBlob(
        ShaderStage::Pixel, gpu::kOcclusionTablePS, {gpu::floatConstant("OcclusionTable", 0, 1, 4)}, &blobError));
    auto occlusionTermPS = [&](std::string_view program) {
        return pkg.addBlob(makeBlob(
            ShaderStage::Pixel, program,
            {gpu::samplerConstant(depthPoint, 0), gpu::samplerConstant(pointOf(se::kOcclusionBackFaceDepth), 1),
             gpu::samplerConstant(pointOf(se::kOcclusionNormalMap), 2), gpu::samplerConstant(pointOf(se::kBaseMap), 3),
             gpu::samplerConstant(pointOf(se::kOcclusionBounceMap), 4),
             gpu::floatConstant("OcclusionBlock", 0, 1, 4, gpu::kOcclusionBlockRegisters),
             gpu::floatConstant("BlurTaps", gpu::kOcclusionRectRegister, 1, 4)},
            &blobError));
    };
    const uint32_t occlusionTermPlainPS = occlusionTermPS(gpu::kOcclusionPS);
    const uint32_t occlusionTermBackPS = occlusionTermPS(gpu::kOcclusionBackFacePS);
    const uint32_t occlusionBouncePS = occlusionTermPS(gpu::kOcclusionBouncePS);
    const uint32_t occlusionNormalPS = occlusionTermPS(gpu::kOcclusionNormalPS);
    const uint32_t occlusionBounceMapPS = occlusionTermPS(gpu::kOcclusionBounceMapPS);
    const gpu::ConstantDesc bloomColour = gpu::floatConstant("BloomColour", 0, 1, 4);
    const uint32_t bloomPassPS[7] = {
        bloomPS(gpu::kBloomCompositePS, {bloomColour, gpu::samplerConstant(linearOf(se::kSceneReduce2Map), 1)}),
        bloomPS(gpu::kBloomBrightPS, {bloomColour}),
        texturedPS,
        bloomPS(gpu::kBloomBlurPS, {gpu::floatConstant("BloomTaps", 0, 1, 4, 9)}),
        bloomPS(gpu::kBloomConeBlurPS, {gpu::floatConstant("BloomTaps", 0, 1, 4, 9)}),
        bloomPS(gpu::kBloomMergePS, {gpu::samplerConstant(linearOf(se::kTargetCopy), 1),
                                     gpu::samplerConstant(linearOf(se::kFilterThirdMap), 2),
                                     gpu::samplerConstant(linearOf(se::kSceneReduce2Map), 3)}),
        bloomPS(gpu::kBloomBrightEmulationPS, {bloomColour})};
    const std::string cubeMap = e[se::kLinearClampSampler].name + "__" + e[se::kCubeMap].name;
    const std::string targetCopy = e[se::kPointClampSampler].name + "__" + e[se::kTargetCopy].name;
    auto planePS = [&](const std::string& program, bool cube, bool combines) {
        std::vector<gpu::ConstantDesc> constants = {gpu::samplerConstant(
            cube ? cubeMap : baseMap, 0,
            cube ? gpu::ParameterType::SamplerCube : gpu::ParameterType::Sampler2D)};
        if (combines) constants.push_back(gpu::samplerConstant(targetCopy, 1));
        if (cube) constants.push_back(gpu::floatConstant("BackdropRows", 0, 3, 4));
        return pkg.addBlob(makeBlob(ShaderStage::Pixel, program, constants, &blobError));
    };
    const uint32_t cubePS = planePS(std::string(gpu::kImagePlaneCubePS), true, false);
    uint32_t combinePS[2][10];
    for (uint32_t cube = 0; cube < 2; ++cube)
        for (uint32_t mode = 0; mode < 10; ++mode)
            combinePS[cube][mode] =
                planePS(gpu::imagePlaneModeProgram(mode, cube != 0), cube != 0, true);
    const std::string moviePlanes[3] = {
        e[se::kPointClampSampler].name + "__" + e[se::kMovieLuma].name,
        e[se::kPointClampSampler].name + "__" + e[se::kMovieChromaU].name,
        e[se::kPointClampSampler].name + "__" + e[se::kMovieChromaV].name};
    const uint32_t moviePS = pkg.addBlob(makeBlob(
        ShaderStage::Pixel, gpu::kMoviePS,
        {gpu::samplerConstant(moviePlanes[0], 0), gpu::samplerConstant(moviePlanes[1], 1),
         gpu::samplerConstant(moviePlanes[2], 2)},
        &blobError));
    const uint32_t bakePS =
        pkg.addBlob(makeBlob(ShaderStage::Pixel, gpu::kToneCurveBakePS,
                             {gpu::floatConstant("CurveKeys", 0, 1, 4, 8)}, &blobError));
    const uint32_t mipPS = pkg.addBlob(makeBlob(
        ShaderStage::Pixel, gpu::kTargetMipPS,
        {gpu::samplerConstant(baseMap, 0), gpu::floatConstant("MipSourceLevel", 0, 1, 4),
         gpu::floatConstant("MipBlendColour", 1, 1, 4), gpu::floatConstant("MipBlendFactor", 2, 1, 4)},
        &blobError));
    uint32_t scatterBlurPS[4];
    for (uint32_t k = 0; k < 4; ++k)
        scatterBlurPS[k] = pkg.addBlob(
            makeBlob(ShaderStage::Pixel, gpu::kScatterBlurPrograms[k], {gpu::samplerConstant(baseMap, 0)}, &blobError));
    // The 2D effect's normal-map filters, by filter technique.
    uint32_t normalMapPS[se::kNormalMapFilterCount];
    for (uint32_t k = 0; k < se::kNormalMapFilterCount; ++k)
        normalMapPS[k] = pkg.addBlob(makeBlob(
            ShaderStage::Pixel, gpu::kNormalMapFilterPrograms[k],
            {gpu::samplerConstant(baseMap, 0), gpu::floatConstant("NormalMapFilter", 0, 1, 4)}, &blobError));
    // Lights: lit meshes forward with light 0 (one program per light shape), into the G-buffer
    // and combined with the accumulated light; the light volumes adding one light each.
    const std::vector<gpu::ConstantDesc> meshConstants = {
        gpu::floatConstant("CameraViewProj", 0, 4, 4), gpu::floatConstant("WorldRows", 4, 3, 4)};
    const gpu::ConstantDesc lightBlock = gpu::floatConstant("LightBlock", 0, 1, 4, 12);
    const gpu::ConstantDesc ambientBlock = gpu::floatConstant("AmbientBlock", 12, 1, 4, 9);
    const std::string pointSampler = e[se::kPointClampSampler].name + "__";
    const uint32_t litVS =
        pkg.addBlob(makeBlob(ShaderStage::Vertex, gpu::kLitMeshVS, meshConstants, &blobError));
    const uint32_t volumeVS =
        pkg.addBlob(makeBlob(ShaderStage::Vertex, gpu::kLightVolumeVS, meshConstants, &blobError));
    const uint32_t quadVS =
        pkg.addBlob(makeBlob(ShaderStage::Vertex, gpu::kPassThroughVS, {}, &blobError));
    const uint32_t gbufferPS =
        pkg.addBlob(makeBlob(ShaderStage::Pixel, gpu::kLightGBufferPS, {}, &blobError));
    const uint32_t gbufferDepthPS =
        pkg.addBlob(makeBlob(ShaderStage::Pixel, gpu::kLightGBufferDepthPS, {}, &blobError));
    const uint32_t depthPS =
        pkg.addBlob(makeBlob(ShaderStage::Pixel, gpu::kLightDepthPS, {}, &blobError));
    // The forward and combining programs by tone-map operator: [0] the exposure alone (the
    // operator slot at its default), [1..4] the operators of entries 2048-2051.
    const gpu::ConstantDesc toneBlock = gpu::floatConstant("ToneMap", gpu::kLightToneMapRegister, 1, 4);
    uint32_t lightCombinePS[gpu::kToneOperatorCount] = {};
    uint32_t forwardPS[gpu::kToneOperatorCount][gpu::kLightShapeCount] = {};
    for (uint32_t op = 0; op < gpu::kToneOperatorCount; ++op) {
        lightCombinePS[op] = pkg.addBlob(makeBlob(
            ShaderStage::Pixel, gpu::lightCombineProgram(gpu::ToneOperator(op)),
            {gpu::samplerConstant(pointSampler + e[se::kLightAccumulationMap].name, 0), ambientBlock, toneBlock},
            &blobError));
        for (uint32_t k = 0; k < gpu::kLightShapeCount; ++k)
            forwardPS[op][k] =
                pkg.addBlob(makeBlob(ShaderStage::Pixel, gpu::lightForwardProgram(gpu::LightShape(k), gpu::ToneOperator(op)),
                                     {lightBlock, ambientBlock, toneBlock}, &blobError));
    }
    uint32_t deferredPS[gpu::kLightShapeCount] = {};
    for (uint32_t k = 0; k < gpu::kLightShapeCount; ++k) {
        const auto shape = gpu::LightShape(k);
        if (shape == gpu::LightShape::Ambient) continue;
        deferredPS[k] = pkg.addBlob(makeBlob(
            ShaderStage::Pixel, gpu::lightDeferredProgram(shape),
            {gpu::samplerConstant(pointSampler + e[se::kGBufferMap].name, 0),
             gpu::samplerConstant(pointSampler + e[se::kDepthMap].name, 1), lightBlock,
             gpu::floatConstant("CameraInvViewProj", 12, 4, 4)},
            &blobError));
    }
    // The lights read through the light mask by the groups they read, in the opaque pass (the
    // scene's depth) and in the translucent pass (the translucent G-buffer's targets, the second
    // the surfaces' packed depth); and the translucent pass's plain lights.
    uint32_t maskedPS[gpu::kLightShapeCount][gpu::kLightMaskGroupsCount] = {};
    uint32_t transMaskedPS[gpu::kLightShapeCount][gpu::kLightMaskGroupsCount] = {};
    uint32_t transPS[gpu::kLightShapeCount] = {};
    for (uint32_t k = 0; k < gpu::kLightShapeCount; ++k) {
        const auto shape = gpu::LightShape(k);
        if (shape == gpu::LightShape::Ambient) continue;
        const auto lightSamplers = [&](uint16_t depthMap) {
            return std::vector<gpu::ConstantDesc>{
                gpu::samplerConstant(pointSampler + e[se::kGBufferMap].name, 0),
                gpu::samplerConstant(pointSampler + e[depthMap].name, 1)};
        };
        for (const bool translucent : {false, true}) {
            const uint16_t depthMap = translucent ? se::kLightTarget1 : se::kDepthMap;
            for (uint32_t g = 0; g < gpu::kLightMaskGroupsCount; ++g) {
                std::vector<gpu::ConstantDesc> table = lightSamplers(depthMap);
                table.push_back(gpu::samplerConstant(pointSampler + e[se::kLightMaskMap].name, 2));
                table.push_back(lightBlock);
                table.push_back(gpu::floatConstant("CameraInvViewProj", 12, 4, 4));
                (translucent ? transMaskedPS : maskedPS)[k][g] = pkg.addBlob(
                    makeBlob(ShaderStage::Pixel,
                             gpu::lightDeferredMaskedProgram(shape, gpu::LightMaskGroups(g)), table,
                             &blobError));
            }
        }
        std::vector<gpu::ConstantDesc> table = lightSamplers(se::kLightTarget1);
        table.push_back(lightBlock);
        table.push_back(gpu::floatConstant("CameraInvViewProj", 12, 4, 4));
        transPS[k] = pkg.addBlob(
            makeBlob(ShaderStage::Pixel, gpu::lightDeferredProgram(shape), table, &blobError));
    }
    // The lights darkened by their own shadow, by the receivers' filter choices (the order of
    // shadowFilters below): [pass][shape][filter], the shapes in kShadowedShapes' order.
    const gpu::ShadowFilter shadowedFilters[5] = {gpu::ShadowFilter::Wide, gpu::ShadowFilter::Hard,
                                                  gpu::ShadowFilter::Pcf1, gpu::ShadowFilter::Pcf2,
                                                  gpu::ShadowFilter::Vsm};
    // [0] the opaque pass's (the scene's depth), [1] the translucent pass's (the translucent
    // G-buffer's second target, the surfaces' packed depth).
    constexpr gpu::LightShape kShadowedShapes[] = {
        gpu::LightShape::Point,     gpu::LightShape::PointRange, gpu::LightShape::Spot,
        gpu::LightShape::SpotRange, gpu::LightShape::Infinite,   gpu::LightShape::Capsule,
        gpu::LightShape::Cuboid};
    constexpr uint32_t kShadowedShapeCount = uint32_t(std::size(kShadowedShapes));
    uint32_t shadowedPS[2][kShadowedShapeCount][5] = {};
    for (uint32_t t = 0; t < 2; ++t)
        for (uint32_t k = 0; k < kShadowedShapeCount; ++k)
            for (uint32_t f = 0; f < 5; ++f)
                shadowedPS[t][k][f] = pkg.addBlob(makeBlob(
                    ShaderStage::Pixel, gpu::lightDeferredShadowedProgram(kShadowedShapes[k], shadowedFilters[f]),
                    {gpu::samplerConstant(pointSampler + e[se::kGBufferMap].name, 0),
                     gpu::samplerConstant(pointSampler + e[t ? se::kLightTarget1 : se::kDepthMap].name, 1),
                     gpu::samplerConstant(pointSampler + e[se::kShadowMap].name, 2), lightBlock,
                     gpu::floatConstant("CameraInvViewProj", gpu::kDeferredInvViewProjFirst, 4, 4),
                     gpu::floatConstant("ShadowKind", gpu::kDeferredShadowKindRegister, 1, 4),
                     gpu::floatConstant("ShadowReceiver", gpu::kDeferredShadowReceiverFirst, 1, 4,
                                        gpu::kShadowReceiverRegisters)},
                    &blobError));
    // Shadow maps: the caster, and the receivers by filter.
    const uint32_t shadowCasterPS = pkg.addBlob(makeBlob(
        ShaderStage::Pixel, gpu::kShadowCasterPS, {gpu::floatConstant("ShadowCasterBias", 0, 1, 4)}, &blobError));
    const struct {
        uint16_t choice;
        std::string_view program;
    } shadowFilters[] = {{se::kShadowFilter, gpu::kShadowReceiveWidePS},
                         {se::kShadowFilterHard, gpu::kShadowReceiveHardPS},
                         {se::kShadowFilterPcf1, gpu::kShadowReceivePcf1PS},
                         {se::kShadowFilterPcf2, gpu::kShadowReceivePcf2PS},
                         {se::kShadowFilterVsm, gpu::kShadowReceiveVsmPS}};
    uint32_t shadowReceivePS[5] = {};
    for (uint32_t k = 0; k < 5; ++k)
        shadowReceivePS[k] = pkg.addBlob(makeBlob(
            ShaderStage::Pixel, shadowFilters[k].program,
            {gpu::floatConstant("ShadowKind", 0, 1, 4),
             gpu::floatConstant("ShadowReceiver", gpu::kShadowReceiverFirst, 1, 4, gpu::kShadowReceiverRegisters),
             gpu::floatConstant("ToneMap", gpu::kShadowToneMapRegister, 1, 4),
             gpu::floatConstant("ShadowDeferred", gpu::kShadowTermTakenRegister, 1, 4),
             gpu::samplerConstant(pointSampler + e[se::kShadowMap].name, 0)},
            &blobError));
    // The screen-space shadow term by the same filter choices.
    const gpu::ShadowFilter termFilters[5] = {gpu::ShadowFilter::Wide, gpu::ShadowFilter::Hard,
                                              gpu::ShadowFilter::Pcf1, gpu::ShadowFilter::Pcf2,
                                              gpu::ShadowFilter::Vsm};
    uint32_t shadowTermPS[5] = {};
    for (uint32_t k = 0; k < 5; ++k)
        shadowTermPS[k] = pkg.addBlob(makeBlob(
            ShaderStage::Pixel, gpu::shadowTermProgram(termFilters[k]),
            {gpu::samplerConstant(pointSampler + e[se::kShadowMap].name, 0),
             gpu::samplerConstant(pointSampler + e[se::kDepthMap].name, 1), gpu::floatConstant("ShadowKind", 0, 1, 4),
             gpu::floatConstant("ShadowReceiver", gpu::kShadowReceiverFirst, 1, 4, gpu::kShadowReceiverRegisters),
             gpu::floatConstant("CameraInvViewProj", gpu::kShadowTermInvViewProjFirst, 4, 4)},
            &blobError));
    // Models receiving a shadow: the receivers by filter (the order above) over model vertices,
    // tinted by the material's base colour and the generated tint it binds.
    const std::string_view modelReceivers[5] = {gpu::kModelShadowReceiveWidePS, gpu::kModelShadowReceiveHardPS,
                                                gpu::kModelShadowReceivePcf1PS, gpu::kModelShadowReceivePcf2PS,
                                                gpu::kModelShadowReceiveVsmPS};
    uint32_t modelReceivePS[5] = {};
    for (uint32_t k = 0; k < 5; ++k)
        modelReceivePS[k] = pkg.addBlob(
            makeBlob(ShaderStage::Pixel, modelReceivers[k],
                     {gpu::floatConstant("ShadowKind", 0, 1, 4),
                      gpu::floatConstant("ShadowReceiver", gpu::kShadowReceiverFirst, 1, 4,
                                         gpu::kShadowReceiverRegisters),
                      gpu::floatConstant("MaterialColour", gpu::kModelShadowColourRegister, 1, 4),
                      gpu::floatConstant("ToneMap", gpu::kShadowToneMapRegister, 1, 4),
                      gpu::floatConstant("ShadowDeferred", gpu::kShadowTermTakenRegister, 1, 4),
                      gpu::samplerConstant(pointSampler + e[se::kShadowMap].name, 0),
                      gpu::samplerConstant(
                          e[se::kGeneratedTint].name + "__" + e[se::kGeneratedTexture2D0].name,
                          gpu::kModelShadowTintSampler)},
                     &blobError));
    // Materials: one colour program per variant, by function entry.
    const gpu::ConstantDesc materialColour =
        gpu::floatConstant("MaterialColour", gpu::kMaterialColourRegister, 1, 4);
    // By tone-map operator (as the forward programs), then by function entry.
    std::map<uint16_t, uint32_t> materialPS[gpu::kToneOperatorCount];
    const uint32_t materialDepthPS =
        pkg.addBlob(makeBlob(ShaderStage::Pixel, gpu::kPackedDepthMaterialPS, {materialColour}, &blobError));
    const gpu::ConstantDesc materialTone = gpu::floatConstant("ToneMap", gpu::kMaterialToneMapRegister, 1, 4);
    // The generated tint: the sampling object the material leaves in the parameter's slot, over
    // the first two-dimensional generated texture's slot (nothing there for other materials).
    const gpu::ConstantDesc materialTint =
        gpu::samplerConstant(e[se::kGeneratedTint].name + "__" + e[se::kGeneratedTexture2D0].name,
                             gpu::kMaterialTintSampler);
    for (uint32_t op = 0; op < gpu::kToneOperatorCount; ++op)
        for (uint16_t function = se::kMaterialStdPS; function <= se::kMaterialSSSPS; ++function) {
            materialPS[op][function] = pkg.addBlob(
                makeBlob(ShaderStage::Pixel,
                         gpu::materialProgram(materialProgramOf(function), gpu::ToneOperator(op)),
                         {lightBlock, ambientBlock, materialColour, materialTone, materialTint},
                         &blobError));
            packedDepthOf[materialPS[op][function]] = materialDepthPS;
        }
    // The standard material's colour pass in a deferred scene: the accumulated light of its
    // lighting pass in place of light 0.
    uint32_t materialCombinePS[gpu::kToneOperatorCount] = {};
    for (uint32_t op = 0; op < gpu::kToneOperatorCount; ++op) {
        materialCombinePS[op] = pkg.addBlob(
            makeBlob(ShaderStage::Pixel,
                     gpu::materialProgram(gpu::kMaterialStdCombinePS, gpu::ToneOperator(op)),
                     {gpu::samplerConstant(pointSampler + e[se::kLightAccumulationMap].name, 0),
                      ambientBlock, materialColour, materialTone},
                     &blobError));
        packedDepthOf[materialCombinePS[op]] = materialDepthPS;
    }
    // Models: the rigid transform of vertices stored relative to the model's volume.
    const uint32_t rigidVS = pkg.addBlob(makeBlob(
        ShaderStage::Vertex, gpu::kModelRigidVS,
        {meshConstants[0], meshConstants[1], gpu::floatConstant("ModelVolume", gpu::kModelVolumeRegister, 1, 4)},
        &blobError));
    // Skinned models: one program per weight count.
    auto skinVS = [&](std::string_view program) {
        return pkg.addBlob(makeBlob(
            ShaderStage::Vertex, program,
            {meshConstants[0], gpu::floatConstant("ModelVolume", gpu::kModelVolumeRegister, 1, 4),
             gpu::floatConstant("SkinMatrices", gpu::kSkinMatrixRegister, 1, 4, 3 * gpu::kSkinMatrixJoints)},
            &blobError));
    };
    const uint32_t skin1VS = skinVS(gpu::kModelSkin1VS);
    const uint32_t skin2VS = skinVS(gpu::kModelSkin2VS);
    const uint32_t skin4VS = skinVS(gpu::kModelSkin4VS);
    const uint32_t skin8VS = skinVS(gpu::kModelSkin8VS);
    // The GPU vertex update: the position pass's points by weight count (targets sized by the
    // screen block), the normal pass's by corner, and model vertices read back from the
    // textures (vertex samplers 0-2, point sampled).
    const std::string pointVertexSampler = e[se::kPointClampSampler].name + "__";
    auto updateVS = [&](std::string_view program) {
        return pkg.addBlob(makeBlob(
            ShaderStage::Vertex, program,
            {gpu::floatConstant("ScreenTarget", gpu::kUpdateTargetRegister, 1, 4), meshConstants[1],
             gpu::floatConstant("ModelVolume", gpu::kModelVolumeRegister, 1, 4),
             gpu::floatConstant("SkinMatrices", gpu::kSkinMatrixRegister, 1, 4, 3 * gpu::kSkinMatrixJoints)},
            &blobError));
    };
    const uint32_t updateRigidVS = updateVS(gpu::kModelUpdateRigidVS);
    const uint32_t updateSkin1VS = updateVS(gpu::kModelUpdateSkin1VS);
    const uint32_t updateSkin2VS = updateVS(gpu::kModelUpdateSkin2VS);
    const uint32_t updateSkin4VS = updateVS(gpu::kModelUpdateSkin4VS);
    const uint32_t updateSkin8VS = updateVS(gpu::kModelUpdateSkin8VS);
    const uint32_t updatePositionPS =
        pkg.addBlob(makeBlob(ShaderStage::Pixel, gpu::kModelUpdatePositionPS, {}, &blobError));
    const gpu::ConstantDesc positionMap =
        gpu::samplerConstant(pointVertexSampler + e[se::kUpdatePositionMap].name, 0);
    uint32_t updateNormalVS[3];
    const std::string_view normalPrograms[3] = {gpu::kModelUpdateNormal0VS, gpu::kModelUpdateNormal1VS,
                                                gpu::kModelUpdateNormal2VS};
    for (uint32_t k = 0; k < 3; ++k)
        updateNormalVS[k] = pkg.addBlob(makeBlob(ShaderStage::Vertex, normalPrograms[k], {positionMap}, &blobError));
    const uint32_t updateNormalPS =
        pkg.addBlob(makeBlob(ShaderStage::Pixel, gpu::kModelUpdateNormalPS, {}, &blobError));
    auto updatedVS = [&](std::string_view program) {
        return pkg.addBlob(makeBlob(
            ShaderStage::Vertex, program,
            {meshConstants[0], positionMap,
             gpu::samplerConstant(pointVertexSampler + e[se::kUpdateNormalMap].name, 1),
             gpu::samplerConstant(pointVertexSampler + e[se::kUpdateAuxiliaryMap].name, 2)},
            &blobError));
    };
    const uint32_t updated4VS = updatedVS(gpu::kModelUpdatedVS);
    const uint32_t updated8VS = updatedVS(gpu::kModelUpdated8VS);
    // The sky shader: the dome's colour with its fog rates.
    const uint32_t skyPS = pkg.addBlob(makeBlob(ShaderStage::Pixel, gpu::kModelSkyPS,
                                                {materialColour, gpu::floatConstant("SkyFog", gpu::kSkyFogRegister, 1, 4)},
                                                &blobError));
    // The sky's alpha is the albedo's, as the materials'.
    packedDepthOf[skyPS] = materialDepthPS;
    // GPU particles: billboards, points and lines (and polylines) of the shared buffers, nodes.
    const std::vector<gpu::ConstantDesc> cameraRows = {gpu::floatConstant("CameraView", 0, 4, 4),
                                                       gpu::floatConstant("CameraProj", 4, 4, 4)};
    auto particleVS = [&](std::string_view program, bool node) {
        std::vector<gpu::ConstantDesc> constants = cameraRows;
        if (node) {
            constants.push_back(gpu::floatConstant("GpuNodeBlock", gpu::kGpuNodeBlockRegister, 1, 4, 17));
            constants.push_back(gpu::floatConstant("GpuNodePattern", gpu::kGpuNodePatternRegister, 1, 4, 3));
        } else {
            constants.push_back(gpu::floatConstant("GpuParticleTexture", gpu::kGpuParticleTextureRegister, 1, 4, 3));
        }
        return pkg.addBlob(makeBlob(ShaderStage::Vertex, program, constants, &blobError));
    };
    const uint32_t gpuBillboardVS = particleVS(gpu::kGpuBillboardVS, false);
    const uint32_t gpuPointVS = particleVS(gpu::kGpuPointVS, false);
    const uint32_t gpuLineVS = particleVS(gpu::kGpuLineVS, false);
    const uint32_t gpuSegmentVS = particleVS(gpu::kGpuSegmentVS, false);
    const uint32_t gpuNodeVS = particleVS(gpu::kGpuNodeVS, true);
    const uint32_t gpuPolylineVS = particleVS(gpu::kGpuPolylineVS, false);
    if (pkg.failed()) {
        if (error) *error = "shader blob: " + blobError;
        return {};
    }

    const std::vector<uint32_t> selection = defaultSelection(e);
    // A surface's colour program, or into a readable depth texture its packed depth with the
    // colour program's alpha: the depth-tested draws' copies into the scene's depth targets
    // take the program of the draw's technique pass for that target's encoding, and the device's
    // alpha test drops the pixels there that it drops from the colour pass. The lit technique's
    // forward and combine programs give COLOR0's alpha, as the vertex colour's packed depth does.
    auto surfacePS = [&](uint32_t enc, uint32_t ps) {
        if (enc != kDepthColourEncoding) return ps;
        const auto it = packedDepthOf.find(ps);
        return it != packedDepthOf.end() ? it->second : packedDepthOf.at(colourPS);
    };
    // Copy technique: the display copy (plain, and encoding sRGB by its variant), the other
    // screen quad copies and the clears.
    std::vector<uint32_t> srgbCopy = selection;
    srgbCopy[se::kCopyVariant] = e[se::kCopySrgb].id();
    for (uint32_t enc = 0; enc < kEncodings; ++enc) {
        pkg.add(techniquePassStages(e, se::kCopyTechnique, 0), selection,
                {e[se::kScreenQuadLayout].id(), 0, 0, 0}, enc, screenVS, copyPS);
        pkg.add(techniquePassStages(e, se::kCopyTechnique, 0), srgbCopy,
                {e[se::kScreenQuadLayout].id(), 0, 0, 0}, enc, screenVS, copySrgbPS);
        pkg.add(techniquePassStages(e, se::kCopyTechnique, 2), selection,
                {e[se::kScreenQuadLayout].id(), 0, 0, 0}, enc, screenVS, copyPS);
        for (uint32_t pass : {1u, 14u, 15u, 16u})
            pkg.add(techniquePassStages(e, se::kCopyTechnique, pass), selection,
                    {e[se::kClearQuadLayout].id(), 0, 0, 0}, enc, clearVS, colourPS);
        pkg.add(techniquePassStages(e, se::kCopyTechnique, 5), selection,
                {e[se::kScreenQuadLayout].id(), 0, 0, 0}, enc, screenVS, depthCopyPS);
    }
    // Primitive techniques: every primitive layout, the texture choice, every encoding.
    const struct {
        uint16_t technique;
        uint32_t passes;
        uint32_t vs;
    } primitives[] = {{se::kPrimitiveTechnique, 2, primVS},
                      {se::kPrimitiveFallbackTechnique, 2, primVS},
                      {se::kPrimitiveScreenTechnique, 1, primScreenVS}};
    for (const auto& p : primitives) {
        // Adhesion faces are world-space triangles of their own layout and vertex program; lit
        // shader kinds draw the same vertices shaded by their normals.
        std::vector<uint16_t> layouts(std::begin(kPrimitiveLayouts), std::end(kPrimitiveLayouts));
        if (p.technique != se::kPrimitiveScreenTechnique) {
            layouts.push_back(se::kAdhesionLayout);
            layouts.push_back(se::kLitFaceLayout);
            layouts.push_back(se::kPatternRibbonLayout);
        }
        for (uint32_t pass = 0; pass < p.passes; ++pass) {
            for (uint16_t layout : layouts) {
                // World-space sprites are billboards, expanded around their centre; ribbons are
                // widened across their direction (in world space facing the eye), screen lines
                // count their texture coordinates in 1/4096.
                const bool screen = p.vs == primScreenVS;
                const uint32_t vs = layout == se::kAdhesionLayout                ? adhesionVS
                                    : layout == se::kLitFaceLayout              ? litFaceVS
                                    : layout == se::kPatternRibbonLayout        ? ribbonTexelVS
                                    : layout == kSpriteLayout && p.vs == primVS ? billboardVS
                                    : layout == kRibbonLayout && screen         ? ribbonScreenVS
                                    : layout == kRibbonLayout && p.vs == primVS ? ribbonVS
                                    : layout == kLineLayout && screen           ? lineScreenVS
                                    : layout == kLineLayout && p.vs == primVS   ? worldLineVS
                                    : layout == kSpriteLayout && screen         ? spriteScreenVS
                                                                                : p.vs;
                for (uint32_t choice = se::kPrimTextureChoice; choice <= 1897; ++choice) {
                    // Colours as they are, and decoded to linear colour by the input slot.
                    for (const bool linear : {false, true}) {
                        std::vector<uint32_t> s = selection;
                        if (choice != se::kPrimTextureChoice) s[se::kPrimTextureChoice] = e[choice].id();
                        if (linear) s[se::kPrimInput] = e[se::kPrimInputLinear].id();
                        const bool textured = choice != se::kPrimNoTexture;
                        const uint32_t ps = textured ? (linear ? texturedLinearPS : texturedPS)
                                                     : (linear ? colourLinearPS : colourPS);
                        for (uint32_t enc = 0; enc < kEncodings; ++enc)
                            pkg.add(techniquePassStages(e, p.technique, pass), s,
                                    {e[layout].id(), 0, 0, 0}, enc, vs, surfacePS(enc, ps));
                    }
                }
            }
        }
    }
    // Screen filters: the image plane's techniques (2D and cube, plain and combining with the
    // target copy by variant), the colour-correction choices.
    const std::array<uint32_t, 4> filterLayout = {e[se::kFilterLayout].id(), 0, 0, 0};
    for (uint32_t enc = 0; enc < kEncodings; ++enc) {
        pkg.add(techniquePassStages(e, se::kImagePlaneTechnique, 0), selection, filterLayout, enc,
                planeVS, texturedPS);
        pkg.add(techniquePassStages(e, se::kImagePlaneTechnique, 1), selection, filterLayout, enc,
                planeVS, cubePS);
        for (uint32_t mode = 0; mode < 10; ++mode) {
            std::vector<uint32_t> s = selection;
            s[se::kImagePlaneVariant] = e[se::kImagePlaneVariant + 1 + mode].id();
            for (uint32_t cube = 0; cube < 2; ++cube)
                pkg.add(techniquePassStages(e, se::kImagePlaneTechnique, 2 + cube), s, filterLayout,
                        enc, planeVS, combinePS[cube][mode]);
        }
    }
    // Movies: the three planes to colour over the target.
    for (uint32_t enc = 0; enc < kEncodings; ++enc)
        pkg.add(techniquePassStages(e, se::kMovieTechnique, 0), selection, filterLayout, enc,
                screenVS, moviePS);
    // The render targets' mip pass: the copy with the variant word the mip chain writes for it.
    std::vector<uint32_t> targetMip = selection;
    targetMip[se::kCopyVariant] =
        ((e[se::kTargetMipFunction].id() ^ 0x95184000u) & 0xFFFFF000u) | se::kTargetMipFunction;
    for (uint32_t enc = 0; enc < kEncodings; ++enc)
        pkg.add(techniquePassStages(e, se::kCopyTechnique, 0), targetMip, {e[se::kScreenQuadLayout].id(), 0, 0, 0},
                enc, screenVS, mipPS);
    // The subsurface-scattering material's blur passes, each chosen by its variant.
    for (uint32_t k = 0; k < 4; ++k) {
        std::vector<uint32_t> blur = selection;
        blur[se::kCopyVariant] = e[se::kScatterBlurFunction + k].id();
        for (uint32_t enc = 0; enc < kEncodings; ++enc)
            pkg.add(techniquePassStages(e, se::kCopyTechnique, 0), blur, {e[se::kScreenQuadLayout].id(), 0, 0, 0},
                    enc, screenVS, scatterBlurPS[k]);
    }
    // The shadow maps' mip chain: the same downsampling, chosen by its own variant.
    std::vector<uint32_t> shadowMip = selection;
    shadowMip[se::kCopyVariant] = e[se::kShadowMipFunction].id();
    for (uint32_t enc = 0; enc < kEncodings; ++enc)
        pkg.add(techniquePassStages(e, se::kCopyTechnique, 0), shadowMip, {e[se::kScreenQuadLayout].id(), 0, 0, 0},
                enc, screenVS, mipPS);
    for (uint32_t k = 0; k < se::kNormalMapFilterCount; ++k)
        for (uint32_t enc = 0; enc < kEncodings; ++enc)
            pkg.add(techniquePassStages(e, uint16_t(se::kNormalMapFilterTechnique + k), 0), selection,
                    {e[se::kScreenQuadLayout].id(), 0, 0, 0}, enc, screenVS, normalMapPS[k]);
    const struct {
        uint16_t choice;
        uint16_t layout;
        uint32_t ps;
    } corrections[] = {{se::kColourCorrectPlain, se::kFilterLayout, correctPS},
                       {se::kColourCorrectTone, se::kFilterLayout, tonePS},
                       {se::kColourCorrectVolume, se::kFilterLayout, volumePS},
                       {se::kColourCorrectVolumeLinear, se::kFilterLayout, volumePS},
                       {se::kToneCurveBake, se::kToneBakeLayout, bakePS}};
    for (const auto& c : corrections) {
        std::vector<uint32_t> s = selection;
        s[se::kColourCorrectChoice] = e[c.choice].id();
        for (uint32_t enc = 0; enc < kEncodings; ++enc)
            pkg.add(techniquePassStages(e, se::kColourCorrectTechnique, 0), s,
                    {e[c.layout].id(), 0, 0, 0}, enc, screenVS, c.ps);
    }
    // The filters' passes: the plain copy of the colour-correction technique (its choice at the
    // default) over both filter layouts, the blur's choices, the tone-map luminance passes.
    const std::array<uint32_t, 4> filterExLayout = {e[se::kFilterExLayout].id(), 0, 0, 0};
    {
        const struct {
            uint16_t choice;
            bool extended;
            uint32_t ps;
        } filterChoices[] = {{se::kColourCorrectChoice, false, texturedPS},
                             {se::kColourCorrectChoice, true, texturedPS},
                             {se::kBlurHorizontal, false, blurHorizontalPS},
                             {se::kBlurVertical, false, blurVerticalPS},
                             {se::kBlurComposite, true, blurCompositePS},
                             {se::kFishEye, false, fishEyePS},
                             {se::kDofDownsample, true, dofDownsamplePS},
                             {se::kDofThinLens, true, dofThinLensPS},
                             {se::kDofComposite, true, dofCompositePS},
                             {se::kDofCompositeSoft, true, dofCompositeSoftPS},
                             {se::kEdgeAntiAliasCross, false, edgeCrossPS},
                             {se::kEdgeAntiAliasBox, false, edgeBoxPS},
                             {se::kEdgeWeight, false, edgeWeightPS},
                             {se::kGodRaysBright, false, raysBrightPS},
                             {se::kGodRaysSmear, false, raysSmearPS},
                             {se::kGodRaysComposite, false, raysCompositePS},
                             {se::kGodRaysCompositeGamma, false, raysCompositeGammaPS},
                             {se::kGodRaysLayout, false, raysLayoutPS},
                             {se::kGodRaysReduce, false, raysReducePS},
                             {se::kGodRaysLayoutInverse, false, raysLayoutInversePS},
                             {se::kGodRaysAccumulate, false, raysAccumulatePS},
                             {se::kGodRaysOcclusion, false, raysOcclusionPS},
                             {se::kChromaticFinal, false, chromaticFinalPS},
                             {se::kChromaticFinalTone, false, chromaticFinalTonePS},
                             {se::kChromaticBlur, false, chromaticBlurPS},
                             {se::kBokehPrefilter, false, bokehPrefilterPS},
                             {se::kBokehFarGather, false, bokehFarGatherPS},
                             {se::kBokehFarComposite, false, bokehFarCompositePS},
                             {se::kBokehNearSpread, false, bokehNearSpreadPS},
                             {se::kBokehNearGather, false, bokehNearGatherPS},
                             {se::kBokehNearComposite, false, bokehNearCompositePS},
                             {se::kMotionBlurSource, false, motionSourcePS},
                             {se::kMotionBlurFirst, false, motionBlurPS[0]},
                             {uint16_t(se::kMotionBlurFirst + 1), false, motionBlurPS[1]},
                             {uint16_t(se::kMotionBlurFirst + 2), false, motionBlurPS[2]},
                             {uint16_t(se::kMotionBlurFirst + 3), false, motionBlurPS[3]},
                             {se::kMotionBlurComposite, false, motionCompositePS},
                             {se::kOcclusionComposite, false, occlusionCompositePS},
                             {se::kBounceComposite, false, bounceCompositePS},
                             {se::kLinearDepth, false, linearDepthProgramPS},
                             {se::kReducedDepth, true, reducedDepthPS},
                             {se::kReducedLinearDepth, true, reducedLinearDepthPS},
                             {se::kOcclusionBlurHorizontal, false, occlusionBlurHPS},
                             {se::kOcclusionBlurVertical, false, occlusionBlurVPS},
                             {se::kHazeSource, false, hazeSourcePS},
                             {se::kHazeSourceInverted, false, hazeInvertedPS},
                             {se::kHazeDepth, false, hazeDepthPS},
                             {se::kVolumeNoiseChoice, false, volumeNoisePS}};
        for (const auto& c : filterChoices) {
            std::vector<uint32_t> s = selection;
            s[se::kColourCorrectChoice] = c.choice == se::kColourCorrectChoice ? se::kColourCorrectChoice : e[c.choice].id();
            for (uint32_t enc = 0; enc < kEncodings; ++enc)
                pkg.add(techniquePassStages(e, se::kColourCorrectTechnique, 0), s,
                        c.extended ? filterExLayout : filterLayout, enc, c.extended ? filterExVS : screenVS, c.ps);
        }
        // The god rays' passes under their switches: the grey bright part; the occlusion
        // variants read the factor only when it was measured (1972) and their switch is on, the
        // other three pairings draw the plain program.
        {
            const struct {
                uint16_t choice, variant, on;
                uint32_t plain, occluded;
            } rays[] = {
                {se::kGodRaysComposite, se::kGodRaysAlphaVariant, se::kGodRaysAlphaOccluded, raysCompositePS,
                 raysCompositeOccludedPS},
                {se::kGodRaysCompositeGamma, se::kGodRaysAlphaVariant, se::kGodRaysAlphaOccluded,
                 raysCompositeGammaPS, raysCompositeGammaOccludedPS},
                {se::kGodRaysSmear, se::kGodRaysWidthVariant, se::kGodRaysWidthOccluded, raysSmearPS, raysSmearWidePS},
                {se::kGodRaysAccumulate, se::kGodRaysWidthVariant, se::kGodRaysWidthOccluded, raysAccumulatePS,
                 raysAccumulateWidePS}};
            for (const auto& [choice, ps] : {std::pair{se::kGodRaysBright, raysBrightGreyPS},
                                             std::pair{se::kGodRaysLayout, raysLayoutGreyPS}}) {
                std::vector<uint32_t> s = selection;
                s[se::kColourCorrectChoice] = e[choice].id();
                s[se::kGodRaysGreyVariant] = e[se::kGodRaysGrey].id();
                for (uint32_t enc = 0; enc < kEncodings; ++enc)
                    pkg.add(techniquePassStages(e, se::kColourCorrectTechnique, 0), s, filterLayout, enc, screenVS, ps);
            }
            // The mask variants, colour and grey.
            for (int pass = 0; pass < 2; ++pass)
                for (int grey = 0; grey < 2; ++grey)
                    for (int mask = 0; mask < 3; ++mask) {
                        std::vector<uint32_t> s = selection;
                        s[se::kColourCorrectChoice] = e[pass == 0 ? se::kGodRaysBright : se::kGodRaysLayout].id();
                        if (grey) s[se::kGodRaysGreyVariant] = e[se::kGodRaysGrey].id();
                        s[se::kGodRaysMaskVariant] = e[se::kGodRaysMaskCutoff + mask].id();
                        for (uint32_t enc = 0; enc < kEncodings; ++enc)
                            pkg.add(techniquePassStages(e, se::kColourCorrectTechnique, 0), s, filterLayout, enc,
                                    screenVS, raysMaskedPS[pass][grey][mask]);
                    }
            for (const auto& r : rays)
                for (const bool measured : {false, true})
                    for (const bool on : {false, true}) {
                        if (!measured && !on) continue;  // the defaults: added above
                        std::vector<uint32_t> s = selection;
                        s[se::kColourCorrectChoice] = e[r.choice].id();
                        if (measured) s[se::kGodRaysFinalVariant] = e[se::kGodRaysFinalOccluded].id();
                        if (on) s[r.variant] = e[r.on].id();
                        for (uint32_t enc = 0; enc < kEncodings; ++enc)
                            pkg.add(techniquePassStages(e, se::kColourCorrectTechnique, 0), s, filterLayout, enc,
                                    screenVS, measured && on ? r.occluded : r.plain);
                    }
        }
        // The occlusion technique: the term (with and without back faces) by its choice, the
        // bounce term at the choice's default, the normals and the bounce map.
        {
            std::vector<uint32_t> term = selection;
            term[se::kOcclusionChoice] = e[se::kOcclusionTerm].id();
            for (uint32_t enc = 0; enc < kEncodings; ++enc) {
                pkg.add(techniquePassStages(e, se::kOcclusionTechnique, 0), term, filterLayout, enc, screenVS,
                        occlusionTermBackPS);
                pkg.add(techniquePassStages(e, se::kOcclusionTechnique, 1), term, filterLayout, enc, screenVS,
                        occlusionTermPlainPS);
                pkg.add(techniquePassStages(e, se::kOcclusionTechnique, 0), selection, filterLayout, enc, screenVS,
                        occlusionBouncePS);
                pkg.add(techniquePassStages(e, se::kOcclusionTechnique, 1), selection, filterLayout, enc, screenVS,
                        occlusionBouncePS);
                pkg.add(techniquePassStages(e, se::kOcclusionTechnique, 2), selection, filterLayout, enc, screenVS,
                        occlusionNormalPS);
                pkg.add(techniquePassStages(e, se::kOcclusionTechnique, 3), selection, filterLayout, enc, screenVS,
                        occlusionBounceMapPS);
            }
            // The intensity table: the copy technique's first pass at its own variant.
            std::vector<uint32_t> table = selection;
            table[se::kCopyVariant] = e[se::kOcclusionTable].id();
            for (uint32_t enc = 0; enc < kEncodings; ++enc)
                pkg.add(techniquePassStages(e, se::kCopyTechnique, 0), table, filterLayout, enc, screenVS,
                        occlusionTablePS);
        }
        // The motion blur's velocities, in the technique's second pass.
        {
            std::vector<uint32_t> s = selection;
            s[se::kColourCorrectChoice] = e[se::kMotionBlurVelocity].id();
            for (uint32_t enc = 0; enc < kEncodings; ++enc)
                pkg.add(techniquePassStages(e, se::kColourCorrectTechnique, 1), s, filterLayout, enc, screenVS,
                        motionVelocityPS);
        }
        // The outline filter's passes: detect by screen variant, the stencil outline, the first
        // filter pass and the kernels, the composites with and without the fade.
        {
            const std::string idsPoint = e[se::kPointClampSampler].name + "__" + e[se::kBaseMap].name;
            auto outlinePS = [&](std::string_view program) {
                const bool detect = program.substr(0, 13) == "OutlineDetect" || program == gpu::kOutlineStencilPS;
                return pkg.addBlob(makeBlob(
                    ShaderStage::Pixel, program,
                    {gpu::samplerConstant(detect ? idsPoint : baseMap, 0), gpu::samplerConstant(depthPoint, 1),
                     gpu::floatConstant("OutlineBlock", 0, 1, 4, 11),
                     gpu::floatConstant("OutlineFlags", gpu::kOutlineFlagsFirst, 1, 4, 2),
                     gpu::floatConstant("CameraProj", gpu::kOutlineProjFirst, 4, 4)},
                    &blobError));
            };
            struct OutlineChoice {
                uint16_t choice;
                uint16_t slot, value;  // a child slot's value (0: the defaults)
                uint32_t ps;
            };
            std::vector<OutlineChoice> choices = {
                {se::kOutlineDetect, 0, 0, outlinePS(gpu::kOutlineDetectPS)},
                {se::kOutlineDetect, se::kOutlineScreenVariant, 1631, outlinePS(gpu::kOutlineDetectIdsPS)},
                {se::kOutlineDetect, se::kOutlineScreenVariant, 1632, outlinePS(gpu::kOutlineDetectDepthPS)},
                {se::kOutlineStencil, 0, 0, outlinePS(gpu::kOutlineStencilPS)},
                {se::kOutlineFirstFilter, 0, 0, outlinePS(gpu::kOutlineCopyPS)}};
            for (uint32_t family = 0; family < 2; ++family)
                for (uint32_t k = 0; k < 5; ++k)
                    choices.push_back({se::kOutlineKernels[family][k], 0, 0, outlinePS(gpu::kOutlineKernelPS[family][k])});
            const uint32_t compositePS = outlinePS(gpu::kOutlineCompositePS);
            const uint32_t compositeFadePS = outlinePS(gpu::kOutlineCompositeFadePS);
            for (uint16_t c : {se::kOutlineCompositeFiltered, se::kOutlineCompositeFull, se::kOutlineCompositePlain}) {
                choices.push_back({c, 0, 0, compositePS});
                choices.push_back({c, se::kOutlineFade, se::kOutlineFadeOn, compositeFadePS});
            }
            for (const OutlineChoice& c : choices) {
                std::vector<uint32_t> s = selection;
                s[se::kColourCorrectChoice] = e[c.choice].id();
                if (c.slot) s[c.slot] = e[c.value].id();
                for (uint32_t enc = 0; enc < kEncodings; ++enc)
                    pkg.add(techniquePassStages(e, se::kColourCorrectTechnique, 0), s, filterLayout, enc, screenVS, c.ps);
            }
        }
        // The projection texture: the projected texture and the scene's depth target, over the
        // full-screen quad or the volume's footprint.
        {
            const uint32_t projectionPS = pkg.addBlob(makeBlob(
                ShaderStage::Pixel, gpu::kProjectionTexturePS,
                {gpu::samplerConstant(baseMap, 0),
                 gpu::samplerConstant(e[se::kPointClampSampler].name + "__" + e[se::kDepthMap].name, 1),
                 gpu::floatConstant("Projection", 0, 1, 4, 7),
                 gpu::floatConstant("CameraInvViewProj", gpu::kProjectionInvViewProjFirst, 4, 4)},
                &blobError));
            std::vector<uint32_t> s = selection;
            s[se::kColourCorrectChoice] = e[se::kProjectionChoice].id();
            s[se::kProjectionSourceChoice] = e[se::kProjectionSource].id();
            for (uint16_t layout : {se::kProjectionLayout, se::kFilterLayout})
                for (uint32_t enc = 0; enc < kEncodings; ++enc)
                    pkg.add(techniquePassStages(e, se::kColourCorrectTechnique, 0), s, {e[layout].id(), 0, 0, 0},
                            enc, screenVS, projectionPS);
        }
        for (uint32_t pass = 0; pass < 7; ++pass)
            for (uint32_t enc = 0; enc < kEncodings; ++enc)
                pkg.add(techniquePassStages(e, se::kBloomTechnique, pass), selection, filterLayout, enc, screenVS,
                        bloomPassPS[pass]);
        // The shadow maps' blur by direction, over the extended filter quads the blur draws.
        const uint32_t shadowBlurPS[2] = {
            pkg.addBlob(makeBlob(ShaderStage::Pixel, gpu::kShadowBlurHorizontalPS,
                                 {gpu::samplerConstant(baseMap, 0), gpu::floatConstant("BlurTaps", 0, 1, 4, gpu::kShadowBlurRegisters)},
                                 &blobError)),
            pkg.addBlob(makeBlob(ShaderStage::Pixel, gpu::kShadowBlurVerticalPS,
                                 {gpu::samplerConstant(baseMap, 0), gpu::floatConstant("BlurTaps", 0, 1, 4, gpu::kShadowBlurRegisters)},
                                 &blobError))};
        for (uint32_t k = 0; k < 2; ++k) {
            std::vector<uint32_t> s = selection;
            s[se::kShadowBlurDirection] = e[k == 0 ? se::kShadowBlurHorizontal : se::kShadowBlurVertical].id();
            for (uint32_t enc = 0; enc < kEncodings; ++enc) {
                pkg.add(techniquePassStages(e, se::kShadowBlurTechnique, 0), s, filterExLayout, enc, filterExVS,
                        shadowBlurPS[k]);
                pkg.add(techniquePassStages(e, se::kShadowBlurTechnique, 0), s, filterLayout, enc, screenVS,
                        shadowBlurPS[k]);
            }
        }
        // The radial blur over both filter layouts (the mask's quads carry second coordinates).
        for (uint32_t pass = 0; pass < 2; ++pass)
            for (uint32_t enc = 0; enc < kEncodings; ++enc)
                for (bool extended : {false, true})
                    pkg.add(techniquePassStages(e, se::kRadialBlurTechnique, pass), selection,
                            extended ? filterExLayout : filterLayout, enc, extended ? filterExVS : screenVS,
                            radialBlurPS);
        // The TV noise over the extended filter quads (the mask's tiling in the second coordinates).
        for (uint32_t enc = 0; enc < kEncodings; ++enc)
            pkg.add(techniquePassStages(e, se::kTVNoiseTechnique, 0), selection, filterExLayout, enc, filterExVS,
                    tvNoisePS);
        // Its rolling bar: clip-space vertices with their colour (the layout's second element, which
        // its device elements name Normal), by the colour-correction choice.
        {
            const uint32_t barVS = pkg.addBlob(makeBlob(ShaderStage::Vertex, gpu::kColourBarVS, {}, &blobError));
            std::vector<uint32_t> s = selection;
            s[se::kColourCorrectChoice] = e[se::kTVNoiseBar].id();
            for (uint32_t enc = 0; enc < kEncodings; ++enc)
                pkg.add(techniquePassStages(e, se::kColourCorrectTechnique, 0), s,
                        {e[se::kTVNoiseBarLayout].id(), 0, 0, 0}, enc, barVS, colourPS);
        }
        const uint32_t tonePS[4] = {toneLogPS, toneReducePS, toneAdaptPS, toneQueryPS};
        for (uint32_t pass = 0; pass < 4; ++pass)
            for (uint32_t enc = 0; enc < kEncodings; ++enc)
                pkg.add(techniquePassStages(e, se::kToneMapTechnique, pass), selection,
                        pass == 3 ? filterExLayout : filterLayout, enc, pass == 3 ? filterExVS : screenVS,
                        tonePS[pass]);
    }
    const std::array<uint32_t, 4> meshLayout = {e[se::kLitMeshLayout].id(), 0, 0, 0};
    const std::array<uint32_t, 4> volumeLayout = {e[se::kPositionLayout].id(), 0, 0, 0};
    // The transform variants a lit-mesh vertex function may find in its slot: the reset value,
    // rigid, and the skinned weight counts, each with its model vertex program. Lit meshes
    // carry their own world rows and draw the same whatever a model left there.
    // Model vertices of the eight-weight layout take every weight in the variant for more than
    // four; the figure's layout holds four at most.
    const struct {
        uint32_t value, modelVS, model8VS, updateVS, update8VS;
    } transforms[] = {{0, rigidVS, rigidVS, updateRigidVS, updateRigidVS},
                      {e[se::kTransformRigid].id(), rigidVS, rigidVS, updateRigidVS, updateRigidVS},
                      {e[se::kTransformWeights1].id(), skin1VS, skin1VS, updateSkin1VS, updateSkin1VS},
                      {e[se::kTransformWeights2].id(), skin2VS, skin2VS, updateSkin2VS, updateSkin2VS},
                      {e[se::kTransformWeights4].id(), skin4VS, skin4VS, updateSkin4VS, updateSkin4VS},
                      {e[se::kTransformWeightsMore].id(), skin4VS, skin8VS, updateSkin4VS, updateSkin8VS}};
    auto withTransform = [&](std::vector<uint32_t> s, uint32_t value) {
        if (value) s[se::kTransformVariant] = value;
        return s;
    };
    // The tone-map operator slot: 0 its default (the exposure alone), 1-4 entries 2048-2051.
    auto withOperator = [&](std::vector<uint32_t> s, uint32_t op) {
        if (op) s[se::kToneMapOperator] = e[se::kToneMapOperatorFirst + op - 1].id();
        return s;
    };
    for (const auto& transform : transforms)
    for (uint32_t enc = 0; enc < kEncodings; ++enc) {
        const std::vector<uint32_t> selection = withTransform(defaultSelection(e), transform.value);
        // The lit colour passes by tone-map operator: the slot's default, then entries 2048-2051.
        for (uint32_t op = 0; op < gpu::kToneOperatorCount; ++op) {
            // Light 0 at its default: the approximate term alone.
            pkg.add(techniquePassStages(e, se::kLitTechnique, 0), withOperator(selection, op), meshLayout, enc, litVS,
                    surfacePS(enc, forwardPS[op][uint32_t(gpu::LightShape::Ambient)]));
            pkg.add(techniquePassStages(e, se::kLitTechnique, 2), withOperator(selection, op), meshLayout, enc, litVS,
                    surfacePS(enc, lightCombinePS[op]));
        }
        pkg.add(techniquePassStages(e, se::kLitTechnique, 1), selection, meshLayout, enc, litVS,
                gbufferPS);
        pkg.add(techniquePassStages(e, se::kLitTechnique, 3), selection, meshLayout, enc, litVS,
                depthPS);
        pkg.add(techniquePassStages(e, se::kLitTechnique, se::kLitCasterPass), selection, meshLayout, enc, litVS,
                shadowCasterPS);
        for (uint32_t k = 0; k < 5; ++k) {
            std::vector<uint32_t> s = selection;
            if (shadowFilters[k].choice != se::kShadowFilter) s[se::kShadowFilter] = e[shadowFilters[k].choice].id();
            pkg.add(techniquePassStages(e, se::kLitTechnique, se::kLitReceiverPass), s, meshLayout, enc, litVS,
                    shadowReceivePS[k]);
        }
        // The point kind's choices (the directional choice at its default): the same programs,
        // which read a cube atlas for the point kind code.
        const std::pair<uint16_t, uint32_t> pointFilters[] = {{se::kShadowPointFilterHard, 1},
                                                              {se::kShadowPointFilterPcf1, 2},
                                                              {se::kShadowPointFilterPcf2, 3},
                                                              {se::kShadowPointFilterVsm, 4}};
        for (const auto& [choice, program] : pointFilters) {
            std::vector<uint32_t> s = selection;
            s[se::kShadowPointFilter] = e[choice].id();
            pkg.add(techniquePassStages(e, se::kLitTechnique, se::kLitReceiverPass), s, meshLayout, enc, litVS,
                    shadowReceivePS[program]);
        }
        for (uint16_t variant = se::kLightVariantFirst; variant <= se::kLightVariantLast;
             ++variant) {
            std::vector<uint32_t> s = selection;
            s[se::kLightFunction] = e[variant].id();
            const uint32_t shape = uint32_t(lightShapeOf(variant));
            for (uint32_t op = 0; op < gpu::kToneOperatorCount; ++op)
                pkg.add(techniquePassStages(e, se::kLitTechnique, 0), withOperator(s, op), meshLayout, enc, litVS,
                        surfacePS(enc, forwardPS[op][shape]));
            // The light volumes' own vertex functions take no transform variant.
            if (transform.value) continue;
            // The passes of one selection: an infinite light covers the screen with the quad
            // (passes 8, 9), every other light, always bounded, draws its volume (4, 5).
            const bool quad = gpu::LightShape(shape) == gpu::LightShape::Infinite;
            const uint32_t lightPasses[2] = {quad ? 8u : 4u, quad ? 9u : 5u};
            const uint32_t lightVS = quad ? quadVS : volumeVS;
            auto addLight = [&](const std::vector<uint32_t>& v, uint32_t ps) {
                for (uint32_t pass : lightPasses)
                    pkg.addTo(kLightPackage,
                              techniquePassStages(e, se::kLightVolumeTechnique, pass), v,
                              volumeLayout, enc, lightVS, ps);
            };
            // The opaque pass: unshadowed at the shadow variant's default, else through the
            // light mask's groups the weights choose.
            addLight(s, deferredPS[shape]);
            const uint16_t opaqueMasks[gpu::kLightMaskGroupsCount] = {
                se::kLightMaskGroup0, se::kLightMaskGroup1, se::kLightMaskBoth};
            const uint16_t transMasks[gpu::kLightMaskGroupsCount] = {
                se::kLightTransMaskGroup0, se::kLightTransMaskGroup1, se::kLightTransMaskBoth};
            for (uint32_t g = 0; g < gpu::kLightMaskGroupsCount; ++g) {
                std::vector<uint32_t> masked = s;
                masked[se::kLightShadowVariant] = e[opaqueMasks[g]].id();
                addLight(masked, maskedPS[shape][g]);
            }
            // The translucent pass (its target variant set), by its translucent variant (set
            // unless the scene's mode is 2) and the mask's groups.
            for (const bool on : {false, true}) {
                std::vector<uint32_t> trans = s;
                trans[se::kLightTargetVariant] = e[se::kLightTargetTranslucent].id();
                if (on) trans[se::kLightTransVariant] = e[se::kLightTransVariantOn].id();
                addLight(trans, transPS[shape]);
                for (uint32_t g = 0; g < gpu::kLightMaskGroupsCount; ++g) {
                    std::vector<uint32_t> masked = trans;
                    masked[se::kLightShadowVariant] = e[transMasks[g]].id();
                    addLight(masked, transMaskedPS[shape][g]);
                }
            }
            // The light darkened by its own shadow (of group 0, of group 1: the same shadow), by
            // filter choice; in the opaque pass, and in the translucent pass (its target variant
            // set) whichever translucent variant the light before it left.
            const auto* shadowedShape = std::find(std::begin(kShadowedShapes), std::end(kShadowedShapes),
                                                  gpu::LightShape(shape));
            if (shadowedShape == std::end(kShadowedShapes)) continue;
            const uint32_t range = uint32_t(shadowedShape - std::begin(kShadowedShapes));
            // The shadow names its filter by its kind, as the forward receivers read it: a point
            // shadow through the point kind's choice (the directional choice at its default),
            // any other through the directional choice (the point kind's at its default). Filters
            // 0-4 are the directional choices in shadowFilters' order, 5-8 the point kind's of
            // pointFilters (the wide filter is both at their defaults). A point light follows a
            // point shadow, a spot or infinite light a directional one; capsule and cuboid lights
            // have no shadow of their own and take either kind mapped to them.
            const gpu::LightShape lightShape = gpu::LightShape(shape);
            const bool pointKind =
                lightShape == gpu::LightShape::Point || lightShape == gpu::LightShape::PointRange;
            const bool eitherKind =
                lightShape == gpu::LightShape::Capsule || lightShape == gpu::LightShape::Cuboid;
            std::vector<uint32_t> filters = {0};
            if (!pointKind) filters.insert(filters.end(), {1, 2, 3, 4});
            if (pointKind || eitherKind) filters.insert(filters.end(), {5, 6, 7, 8});
            for (uint16_t group : {se::kLightShadowedGroup0, se::kLightShadowedGroup1})
                for (uint32_t f : filters) {
                    std::vector<uint32_t> shadowed = s;
                    shadowed[se::kLightShadowVariant] = e[group].id();
                    uint32_t program = f;
                    if (f >= 5) {
                        shadowed[se::kShadowPointFilter] = e[pointFilters[f - 5].first].id();
                        program = pointFilters[f - 5].second;
                    } else if (shadowFilters[f].choice != se::kShadowFilter) {
                        shadowed[se::kShadowFilter] = e[shadowFilters[f].choice].id();
                    }
                    std::vector<std::vector<uint32_t>> translucent(2, shadowed);
                    for (auto& t : translucent) t[se::kLightTargetVariant] = e[se::kLightTargetTranslucent].id();
                    translucent[1][se::kLightTransVariant] = e[se::kLightTransVariantOn].id();
                    for (uint32_t pass : lightPasses) {
                        const auto stages = techniquePassStages(e, se::kLightVolumeTechnique, pass);
                        pkg.addTo(kLightPackage, stages, shadowed, volumeLayout, enc, lightVS,
                                  shadowedPS[0][range][program]);
                        for (const auto& t : translucent)
                            pkg.addTo(kLightPackage, stages, t, volumeLayout, enc, lightVS,
                                      shadowedPS[1][range][program]);
                    }
                }
        }
    }
    // Its colour passes (0 and 3) under each lighting variant (the software device reads the
    // first accumulation target in every mode).
    auto addMaterialCombine = [&](const std::vector<uint32_t>& selection,
                                  const std::array<uint32_t, 4>& layouts, uint32_t enc,
                                  uint32_t vs) {
        for (uint32_t variant = 0; variant < 3; ++variant) {
            std::vector<uint32_t> s = selection;
            s[se::kLightingVariant] = e[se::kLightingVariantFirst + variant].id();
            for (uint32_t pass : {0u, 3u})
                for (uint32_t op = 0; op < gpu::kToneOperatorCount; ++op) {
                    std::vector<uint32_t> t = s;
                    if (op) t[se::kToneMapOperator] = e[se::kToneMapOperatorFirst + op - 1].id();
                    pkg.add(techniquePassStages(e, se::kMaterialStdTechnique, pass), t, layouts,
                            enc, vs, surfacePS(enc, materialCombinePS[op]));
                }
        }
    };
    const std::pair<uint16_t, uint32_t> modelPointFilters[] = {{se::kShadowPointFilterHard, 1},
                                                               {se::kShadowPointFilterPcf1, 2},
                                                               {se::kShadowPointFilterPcf2, 3},
                                                               {se::kShadowPointFilterVsm, 4}};
    for (const auto& transform : transforms)
    for (uint32_t enc = 0; enc < kEncodings; ++enc) {
        const std::vector<uint32_t> selection = withTransform(defaultSelection(e), transform.value);
        // The materials' colour passes by tone-map operator, their G-buffer passes once.
        for (uint16_t technique : kMaterialTechniques)
            for (uint32_t pass = 0; pass < 4; ++pass)
                for (uint32_t op = 0; op < (pass == 1 || pass == 2 ? 1u : gpu::kToneOperatorCount); ++op)
                    pkg.add(techniquePassStages(e, technique, pass), withOperator(selection, op), meshLayout, enc, litVS,
                            pass == 1   ? gbufferPS
                            : pass == 2 ? gbufferDepthPS
                                        : surfacePS(enc, materialPS[op][materialFunctionOf(technique)]));
        addMaterialCombine(selection, meshLayout, enc, litVS);
        for (uint32_t pass = 0; pass < 4; ++pass)
            pkg.add(techniquePassStages(e, se::kSkyTechnique, pass), selection, meshLayout, enc, litVS,
                    pass == 1   ? gbufferPS
                    : pass == 2 ? gbufferDepthPS
                                : surfacePS(enc, skyPS));
        // The materials over model vertices, moved rigidly or skinned by the variant's weights.
        // With the update texel stream behind them, model vertices come from the update
        // textures whatever their weights.
        const uint32_t texel = e[se::kUpdateTexelLayout].id();
        const struct {
            std::array<uint32_t, 4> layouts;
            uint32_t vs;
        } modelLayouts[] = {{{e[se::kModelSkinnedLayout].id(), 0, 0, 0}, transform.modelVS},
                            {{e[se::kModelSkinned8Layout].id(), 0, 0, 0}, transform.model8VS},
                            {{e[se::kModelSkinnedLayout].id(), texel, 0, 0}, updated4VS},
                            {{e[se::kModelSkinned8Layout].id(), texel, 0, 0}, updated8VS}};
        for (const auto& m : modelLayouts) {
            for (uint16_t technique : kMaterialTechniques)
                for (uint32_t pass = 0; pass < 4; ++pass)
                    for (uint32_t op = 0; op < (pass == 1 || pass == 2 ? 1u : gpu::kToneOperatorCount); ++op)
                        pkg.add(techniquePassStages(e, technique, pass), withOperator(selection, op), m.layouts, enc,
                                m.vs,
                                pass == 1   ? gbufferPS
                                : pass == 2 ? gbufferDepthPS
                                            : surfacePS(enc, materialPS[op][materialFunctionOf(technique)]));
            addMaterialCombine(selection, m.layouts, enc, m.vs);
            // Models in the shadow passes of the lit technique: casting into a map, and
            // receiving by the shadow's filter choices (directional, then the point kind's).
            pkg.add(techniquePassStages(e, se::kLitTechnique, se::kLitCasterPass), selection, m.layouts, enc, m.vs,
                    shadowCasterPS);
            for (uint32_t k = 0; k < 5; ++k) {
                std::vector<uint32_t> s = selection;
                if (shadowFilters[k].choice != se::kShadowFilter)
                    s[se::kShadowFilter] = e[shadowFilters[k].choice].id();
                pkg.add(techniquePassStages(e, se::kLitTechnique, se::kLitReceiverPass), s, m.layouts, enc, m.vs,
                        modelReceivePS[k]);
            }
            for (const auto& [choice, program] : modelPointFilters) {
                std::vector<uint32_t> s = selection;
                s[se::kShadowPointFilter] = e[choice].id();
                pkg.add(techniquePassStages(e, se::kLitTechnique, se::kLitReceiverPass), s, m.layouts, enc, m.vs,
                        modelReceivePS[program]);
            }
        }
    }
    // The shadow term's full-screen quad, by the receivers' filter choice.
    for (uint32_t enc = 0; enc < kEncodings; ++enc)
        for (uint32_t k = 0; k < 5; ++k) {
            std::vector<uint32_t> s = defaultSelection(e);
            if (shadowFilters[k].choice != se::kShadowFilter) s[se::kShadowFilter] = e[shadowFilters[k].choice].id();
            pkg.add(techniquePassStages(e, se::kShadowTermTechnique, se::kShadowTermPass), s, volumeLayout, enc,
                    quadVS, shadowTermPS[k]);
        }
    // The vertex-update passes: positions by transform variant and model layout into two
    // targets (the same encoding in both, or the second plain), normals by corner.
    for (const auto& transform : transforms) {
        const std::vector<uint32_t> s = withTransform(defaultSelection(e), transform.value);
        const uint32_t texel = e[se::kUpdateTexelLayout].id();
        for (uint32_t enc = 0; enc < kEncodings; ++enc)
            for (const uint32_t encodings : {enc, enc | enc << 4}) {
                pkg.add(techniquePassStages(e, se::kVertexUpdateTechnique, 0), s,
                        {e[se::kModelSkinnedLayout].id(), texel, 0, 0}, encodings, transform.updateVS,
                        updatePositionPS);
                pkg.add(techniquePassStages(e, se::kVertexUpdateTechnique, 0), s,
                        {e[se::kModelSkinned8Layout].id(), texel, 0, 0}, encodings, transform.update8VS,
                        updatePositionPS);
            }
    }
    for (uint32_t corner = 0; corner < 3; ++corner) {
        std::vector<uint32_t> s = selection;
        if (corner) s[se::kUpdateCorner] = e[se::kUpdateCorner + corner].id();
        for (uint32_t enc = 0; enc < kEncodings; ++enc)
            pkg.add(techniquePassStages(e, se::kVertexUpdateTechnique, 2), s,
                    {e[se::kUpdateNormalLayout].id(), 0, 0, 0}, enc, updateNormalVS[corner], updateNormalPS);
    }
    // GPU particles: each context kind by its layout and kind switch, with and without a texture.
    const struct {
        uint16_t technique, layout, kindSlot, kind, textureSlot, texture;
        uint32_t vs, ps;
    } particles[] = {
        {se::kGpuParticleTechnique, se::kGpuLayoutA, se::kGpuKindSwitch, 2333, se::kGpuTextureSwitch, 2339,
         gpuBillboardVS, colourPS},
        {se::kGpuParticleTechnique, se::kGpuLayoutA, se::kGpuKindSwitch, 2333, se::kGpuTextureSwitch, 2340,
         gpuBillboardVS, texturedPS},
        {se::kGpuParticleTechnique, se::kGpuLayoutA, se::kGpuKindSwitch, 2332, se::kGpuTextureSwitch, 2339,
         gpuPointVS, colourPS},
        {se::kGpuParticleTechnique, se::kGpuLayoutB, se::kGpuKindSwitch, 2334, se::kGpuTextureSwitch, 2339,
         gpuSegmentVS, colourPS},
        {se::kGpuParticleTechnique, se::kGpuLayoutC, se::kGpuKindSwitch, 2335, se::kGpuTextureSwitch, 2339,
         gpuLineVS, colourPS},
        {se::kGpuParticleTechnique, se::kGpuLayoutC, se::kGpuKindSwitch, 2335, se::kGpuTextureSwitch, 2341,
         gpuLineVS, texturedPS},
        {se::kGpuParticleTechnique, se::kGpuLayoutE, se::kGpuKindSwitch, 2335, se::kGpuTextureSwitch, 2339,
         gpuPolylineVS, colourPS},
        {se::kGpuParticleTechnique, se::kGpuLayoutE, se::kGpuKindSwitch, 2335, se::kGpuTextureSwitch, 2341,
         gpuPolylineVS, texturedPS},
        {se::kGpuNodeTechnique, se::kGpuLayoutD, 0, 0, se::kGpuNodeTextureSwitch, 2651, gpuNodeVS, colourPS},
        {se::kGpuNodeTechnique, se::kGpuLayoutD, 0, 0, se::kGpuNodeTextureSwitch, 2652, gpuNodeVS, texturedPS},
    };
    for (const auto& p : particles) {
        std::vector<uint32_t> s = selection;
        if (p.kindSlot && p.kind != p.kindSlot) s[p.kindSlot] = e[p.kind].id();
        if (p.texture != p.textureSlot) s[p.textureSlot] = e[p.texture].id();
        for (uint32_t enc = 0; enc < kEncodings; ++enc)
            pkg.add(techniquePassStages(e, p.technique, 0), s, {e[p.layout].id(), 0, 0, 0}, enc, p.vs,
                    surfacePS(enc, p.ps));
    }
    if (pkg.failed()) {
        if (error) *error = "shader packages: " + pkg.error();
        return {};
    }
    ShaderPackages packages;
    packages.root = pkg.build(kRootPackage);
    if (!packages.root.empty()) packages.light = pkg.build(kLightPackage);
    if (packages.root.empty() || packages.light.empty()) {
        if (error) *error = "shader packages: " + pkg.error();
        return {};
    }
    return packages;
}

namespace {

// A growing in-memory stream for the archive writer.
class ByteStream : public JxStream {
public:
    bool isReadable() override { return true; }
    bool isWritable() override { return true; }
    bool isSeekable() override { return true; }
    uint32_t tell() override { return mPos; }
    uint32_t getSize() override { return uint32_t(bytes.size()); }
    uint32_t read(void* out, uint32_t n) override {
        const uint32_t k = std::min<uint32_t>(n, getSize() - std::min(mPos, getSize()));
        std::memcpy(out, bytes.data() + mPos, k);
        mPos += k;
        return k;
    }
    uint32_t write(const void* in, uint32_t n) override {
        if (mPos + n > bytes.size()) bytes.resize(mPos + n);
        std::memcpy(bytes.data() + mPos, in, n);
        mPos += n;
        return n;
    }
    uint32_t seek(int32_t offset, uint32_t origin) override {
        const int64_t base = origin == 1 ? int64_t(mPos) : origin == 2 ? int64_t(bytes.size()) : 0;
        mPos = uint32_t(std::clamp<int64_t>(base + offset, 0, int64_t(bytes.size())));
        return mPos;
    }
    std::vector<uint8_t> bytes;

private:
    uint32_t mPos = 0;
};

}  // namespace

std::vector<uint8_t> buildDataArchive(const std::vector<DataArchiveEntry>& entries,
                                      std::string* error) {
    ByteStream out;
    ArchiveWriter writer;
    ArchiveError e = writer.begin(&out, uint32_t(entries.size()));
    for (const DataArchiveEntry& entry : entries) {
        if (e) break;
        e = writer.add(entry.name.c_str(), makeDTIId(entry.className), 2, entry.bytes->data(),
                       uint32_t(entry.bytes->size()));
    }
    if (!e) e = writer.finish();
    if (e) {
        if (error) *error = e;
        return {};
    }
    return std::move(out.bytes);
}

std::vector<uint8_t> buildShaderArchive(const char* packageName,
                                        const std::vector<uint8_t>& package, std::string* error) {
    std::string reason;
    std::vector<uint8_t> bytes =
        buildDataArchive({{packageName, "rShaderPackage", &package}}, &reason);
    if (bytes.empty() && error)
        *error = std::string("shader archive of ") + packageName + ": " + reason;
    return bytes;
}

bool generateShaderData(DataSet& set) {
    const ShaderFile file = buildShaderFile();
    for (const ShaderFileEntry& e : file.entries) {
        if (e.index && shaderNameHash(e.name) != e.hash)
            return set.fail("shader entry " + std::to_string(e.index) + " \"" + e.name +
                            "\" does not hash to its fixed id");
    }
    std::string error;
    const ShaderPackages packages = buildShaderPackages(file, &error);
    if (packages.root.empty()) return set.fail(error);
    const std::vector<uint8_t> root =
        buildShaderArchive(kRootShaderPackageName, packages.root, &error);
    if (root.empty()) return set.fail(error);
    const std::vector<uint8_t> light =
        buildShaderArchive(kLightShaderPackageName, packages.light, &error);
    if (light.empty()) return set.fail(error);
    return set.write(kShaderFilePath, file.bytes) && set.write(kRootShaderArchivePath, root) &&
           set.write(kLightShaderArchivePath, light);
}

}  // namespace datagen
