/*
 * Builds a material file as one byte vector and writes the sample set of three materials to the
 * data set. A description made of plain structs goes in, and the builder lays out a header, a
 * texture table, a material table, then for each material its entries, parameter blocks and
 * optional animation. Tables have a fixed size and are reserved first, while the variable parts
 * are appended and their offsets are patched back into the material's record. Parameter and state
 * ids come from the generated shader file, whose stamp is copied along, so both must stem from the
 * same shader build.
 */
#include "tools/datagen/material_data.h"

#include <cstring>

#include "engine/core/crc32.h"
#include "engine/core/type_record.h"
#include "tools/datagen/shader_data.h"

namespace datagen {

namespace {

// Overwrites four bytes in place in the host's byte order. It never grows the vector, so the
// caller must have sized it to at least at + 4.
void put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    std::memcpy(out.data() + at, &value, 4);
}
void putFloat(std::vector<uint8_t>& out, size_t at, float value) {
    std::memcpy(out.data() + at, &value, 4);
}
// Rounds up to a multiple of step, which must not be zero: 12 with step 16 gives 16, while 32
// stays 32 and 0 stays 0.
size_t align(size_t value, size_t step) {
    return (value + step - 1) / step * step;
}

}  // namespace

MaterialFileTexture curveTexture(uint32_t kind, uint32_t format, uint32_t width, float a, float b,
                                 float p) {
    // Fills 28 of the 64 curve bytes and leaves the rest zero. The type id stays 0, which is what
    // makes buildMaterialFile copy these bytes instead of a path.
    MaterialFileTexture t;
    const uint32_t words[3] = {kind, format, width};
    std::memcpy(t.curve.data(), words, sizeof words);
    const uint32_t one = 1;
    std::memcpy(t.curve.data() + 12, &one, 4);
    const float values[3] = {a, b, p};
    std::memcpy(t.curve.data() + 16, values, sizeof values);
    return t;
}

std::vector<uint8_t> buildMaterialFile(const MaterialFile& file) {
    constexpr size_t kHeader = 28, kTexture = 76, kMaterial = 60, kEntry = 12;
    const size_t textureTable = kHeader;
    const size_t materialTable = textureTable + kTexture * file.textures.size();
    // The tables are zero-filled, so fields that are not written read as 0. With three textures
    // and three materials the material table starts at 28 + 3 * 76 = 256, the tables end at 436
    // and the first entries go to 448.
    std::vector<uint8_t> out(materialTable + kMaterial * file.materials.size(), 0);
    put32(out, 0, file.magic);
    put32(out, 4, file.version);
    put32(out, 8, uint32_t(file.materials.size()));
    put32(out, 12, uint32_t(file.textures.size()));
    put32(out, 16, file.stamp);
    put32(out, 20, file.textures.empty() ? 0 : uint32_t(textureTable));
    put32(out, 24, file.materials.empty() ? 0 : uint32_t(materialTable));
    for (size_t i = 0; i < file.textures.size(); ++i) {
        const MaterialFileTexture& t = file.textures[i];
        const size_t at = textureTable + i * kTexture;
        put32(out, at, t.typeId);
        // A path is cut to 63 bytes so that the last of the 64 stays zero and ends the string.
        if (t.typeId)
            std::memcpy(out.data() + at + 12, t.path.c_str(), std::min<size_t>(t.path.size(), 63));
        else
            std::memcpy(out.data() + at + 12, t.curve.data(), t.curve.size());
    }
    for (size_t m = 0; m < file.materials.size(); ++m) {
        const MaterialFileMaterial& mat = file.materials[m];
        // Kept as an offset, not a pointer, because out grows below and may move in memory.
        const size_t record = materialTable + m * kMaterial;
        // Entries, then each block 16-byte aligned from the start of the entries.
        const size_t entries = align(out.size(), 16);
        size_t data = align(kEntry * mat.entries.size(), 16);
        std::vector<uint8_t> part(data, 0);
        for (size_t e = 0; e < mat.entries.size(); ++e) {
            const MaterialFileEntry& entry = mat.entries[e];
            uint32_t value = entry.value;
            // A block entry's own value is ignored and replaced by the block's offset from the
            // start of the entries. One entry takes 12 bytes, padded to 16, so its block lies at
            // 16; with 16 floats the whole part is 80 bytes.
            if (entry.kind == 1) {
                value = uint32_t(data);
                part.resize(data + align(entry.data.size() * 4, 16), 0);
                std::memcpy(part.data() + data, entry.data.data(), entry.data.size() * 4);
                data = part.size();
            }
            put32(part, e * kEntry, entry.kind);
            put32(part, e * kEntry + 4, value);
            put32(part, e * kEntry + 8, entry.id);
        }
        out.resize(entries, 0);
        out.insert(out.end(), part.begin(), part.end());
        size_t animation = 0;
        if (!mat.animation.empty()) {
            animation = align(out.size(), 16);
            out.resize(animation + mat.animation.size() * 4, 0);
            std::memcpy(out.data() + animation, mat.animation.data(), mat.animation.size() * 4);
        }
        put32(out, record, mat.typeId);
        put32(out, record + 4, crc32Update(mat.name.c_str(), 0xFFFFFFFFu));
        put32(out, record + 8, uint32_t(part.size()));
        put32(out, record + 12, mat.blendId);
        put32(out, record + 16, mat.depthStencilId);
        put32(out, record + 20, mat.rasterizerId);
        // The entry count is not masked and must stay below 1 << 23, or it would run into the
        // material id in bits 23-30. One entry, id 7 and fog on give 0x83800001.
        put32(
            out, record + 24,
            uint32_t(mat.entries.size()) | (mat.materialId & 0xFF) << 23 | uint32_t(mat.fog) << 31);
        // Bits 16-19 stay zero. The "Ramp" sample, with alpha reference 16, alpha test on, compare
        // 4, pass 11 and the layout flag, gives 0x8B901000.
        put32(out, record + 28,
              (mat.stencilRef & 0xFF) | (mat.alphaRef & 0xFF) << 8 | uint32_t(mat.alphaTest) << 20 |
                  (mat.alphaCompare & 7) << 21 | (mat.scenePass & 31) << 24 |
                  (mat.options & 3) << 29 | uint32_t(mat.layoutFlag) << 31);
        for (uint32_t i = 0; i < 4; ++i) putFloat(out, record + 32 + 4 * i, mat.blendFactor[i]);
        put32(out, record + 52, mat.entries.empty() ? 0 : uint32_t(entries));
        put32(out, record + 56, uint32_t(animation));
    }
    return out;
}

MaterialFile sampleMaterialFile() {
    const ShaderFile shaders = buildShaderFile();
    auto id = [&](uint32_t index) { return shaders.entries[index].id(); };
    MaterialFile file;
    file.stamp = shaders.stamp;
    file.textures.push_back(curveTexture(1, 14, 64, 0.0f, 1.0f, 0.0f));   // a ramp
    file.textures.push_back(curveTexture(4, 14, 32, 0.0f, 1.0f, 0.04f));  // a Fresnel-like falloff
    MaterialFileTexture font;
    font.typeId = makeDTIId("rTexture");
    font.path = "system\\texture\\sysfont_AM_NOMIP";
    file.textures.push_back(font);

    // The common block: base colour, then the identity texture-coordinate transform.
    std::vector<float> common(16, 0.0f);
    const float colour[4] = {0.95f, 0.8f, 0.7f, 1.0f};
    std::memcpy(common.data(), colour, sizeof colour);
    // Words 8-15 are two rows of four, (1, 0, 0, 0) and (0, 1, 0, 0).
    common[8] = common[13] = 1.0f;

    MaterialFileMaterial std;
    std.typeId = makeDTIId("nDraw::MaterialStd");
    std.name = "Std";
    std.blendId = id(367);
    std.depthStencilId = id(419);
    std.rasterizerId = id(427);
    std.entries.push_back({1, 0, id(shader_entry::kMaterialColour), common});
    file.materials.push_back(std);

    // Its base colour goes from white to red and back over 60 frames.
    MaterialFileMaterial pulse = std;
    pulse.name = "Pulse";
    pulse.materialId = 7;
    const auto bits = [](float f) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        return w;
    };
    const uint32_t colourId = id(shader_entry::kMaterialColour);
    const uint32_t element = 3u << 10;  // words 0-3
    // The offsets are counted by hand in bytes: the ids are word 7, hence 28, and the channel is
    // word 8, hence 32. Adding a word before them means changing both.
    pulse.animation = {1, 8,
                       // track at 8: length, control (loop, auto-play, one channel, one id),
                       // ids at 28, name hash, channel at 32
                       60, 1 | 2 | 1u << 2 | 1u << 18, 28, crc32Update("pulse", 0xFFFFFFFFu), 32,
                       // ids
                       colourId,
                       // channel: vector, linear, 3 keys
                       colourId, 1 | 1u << 4 | 3u << 8, element, 0, bits(1), bits(1), bits(1),
                       bits(1), 30, bits(1), bits(0), bits(0), bits(1), 60, bits(1), bits(1),
                       bits(1), bits(1)};
    file.materials.push_back(pulse);

    // A copy of "Std", so it keeps the colour block as its first entry and adds two more. The
    // texture entry's value 1 counts from one and means the first curve texture, so the order of
    // file.textures matters.
    MaterialFileMaterial ramp = std;
    ramp.typeId = makeDTIId("nDraw::MaterialConstant");
    ramp.name = "Ramp";
    ramp.alphaTest = true;
    ramp.alphaCompare = 4;
    ramp.alphaRef = 16;
    ramp.entries.push_back({3, 1, id(shader_entry::kBaseMap), {}});
    ramp.entries.push_back(
        {2, id(shader_entry::kLinearClampSampler), id(shader_entry::kLinearClampSampler), {}});
    file.materials.push_back(ramp);
    return file;
}

bool generateMaterialData(DataSet& set) {
    // Appended piece by piece: g++ 12 takes the chained `+` for an overflow (-Wstringop-overflow).
    std::string path = "nativePC\\";
    path.append(kSampleMaterialPath).append(".mrl");
    return set.write(path, buildMaterialFile(sampleMaterialFile()));
}

}  // namespace datagen
