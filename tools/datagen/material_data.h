// Material files ("mrl") of the default data set, and the builder that writes them from a
// description (the engine's tests build their variations with it).
//
// The sample file "system\material\sample" holds a standard material ("Std"), an animated one
// whose base colour pulses ("Pulse") and a constant material that binds a curve texture and a
// sampler ("Ramp"), with two curve textures and the font texture of the system textures.
//
// Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/datagen/data_set.h"

namespace datagen {

inline constexpr const char* kSampleMaterialPath = "system\\material\\sample";

struct MaterialFileTexture {
    uint32_t typeId = 0;  // 0: a curve texture
    std::string path;     // resource path of a texture resource
    std::array<uint8_t, 64> curve{};
};
// A curve texture record (kind 0-5, format, width, output at 0 and at 1, parameter).
MaterialFileTexture curveTexture(uint32_t kind, uint32_t format, uint32_t width, float a, float b,
                                 float p);

struct MaterialFileEntry {
    uint32_t kind = 0;
    uint32_t value = 0;       // sampler id, 1-based texture index, object id
    uint32_t id = 0;          // parameter id
    std::vector<float> data;  // kind 1: the block
};

struct MaterialFileMaterial {
    uint32_t typeId = 0;
    std::string name;
    uint32_t blendId = 0, depthStencilId = 0, rasterizerId = 0;
    uint32_t materialId = 0;
    bool fog = true;
    uint32_t stencilRef = 0, alphaRef = 0;
    bool alphaTest = false;
    uint32_t alphaCompare = 0;
    uint32_t scenePass = 11;
    uint32_t options = 0;  // state bits 23-24
    bool layoutFlag = true;
    float blendFactor[4] = {0, 0, 0, 1};
    std::vector<MaterialFileEntry> entries;
    std::vector<uint32_t> animation;  // an animation block, offsets from its start (empty: none)
};

struct MaterialFile {
    uint32_t magic = 0x004C524D;
    uint32_t version = 32;
    uint32_t stamp = 0;  // the shader file's stamp
    std::vector<MaterialFileTexture> textures;
    std::vector<MaterialFileMaterial> materials;
};

std::vector<uint8_t> buildMaterialFile(const MaterialFile& file);
// The sample file over the generated shader data.
MaterialFile sampleMaterialFile();

// Generator: writes the sample material file.
bool generateMaterialData(DataSet& set);

}  // namespace datagen
