// rMaterial: the materials of one model or object, loaded from a material file ("mrl"), with
// the textures they bind (texture resources, or small curve textures computed at load) and their
// animations.
//
// File (little-endian, offsets from the start of the file): a 28-byte header (magic "MRL\0",
// version 32, material count, texture count, the id of the shader data it was made for, offsets
// of the texture and material tables), texture records of 76 bytes and material records of 60
// bytes; each material names its parameter entries (12 bytes: kind, value, parameter id; the
// block data follows the entries) and optionally an animation block.
//
// load reads and checks the whole file; completeLoad resolves every shader id against the
// loaded shader data and builds the materials. Every count, offset and index is checked against
// the file; anything that does not fit or resolve fails the load with a message (getError).
// Materials made before a failure are released with the resource.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/framework/resource.h"

namespace nDraw {
class Material;
class Texture;
}  // namespace nDraw
class rTexture;

class rMaterial : public cResource {
    JX_DECLARE_CLASS(rMaterial)
public:
    static constexpr uint32_t kMagic = 0x004C524D;  // "MRL\0"
    static constexpr uint32_t kVersion = 32;
    static constexpr uint32_t kHeaderBytes = 28;
    static constexpr uint32_t kTextureRecordBytes = 76;
    static constexpr uint32_t kMaterialRecordBytes = 60;
    static constexpr uint32_t kEntryBytes = 12;
    static constexpr uint32_t kCurveBytes = 64;
    static constexpr uint32_t kMaxCurveWidth = 512;
    static constexpr uint32_t kCurveFormat = 14;  // 32-bit float

    rMaterial();
    ~rMaterial() override;

    const char* getExtension() override { return "mrl"; }
    bool load(JxStream* stream) override;
    bool completeLoad() override;
    bool save(JxStream*) override { return false; }
    void unload() override;

    // The material at an index, or null beyond the count.
    nDraw::Material* getMaterial(uint32_t index) const;
    // The material whose name hash matches; the shader system's null material when none does.
    nDraw::Material* findMaterial(const char* name) const;
    uint32_t getMaterialCount() const { return uint32_t(mMaterials.size()); }
    uint32_t getTextureCount() const { return uint32_t(mTextures.size()); }
    // The texture a texture record binds (its resource's texture or the curve texture), or null.
    nDraw::Texture* getTexture(uint32_t index) const;
    const std::string& getError() const { return mError; }

    // The texels of a curve texture from its 64-byte record: w floats (w at most 512): the n = w/2
    // samples, then their forward differences. Formats other than 32-bit float give zeros.
    static std::vector<float> computeCurve(const uint8_t* record);

private:
    struct TextureRecord {
        cResource* resource = nullptr;
        nDraw::Texture* curve = nullptr;
    };
    bool fail(std::string message);
    bool buildMaterial(uint32_t index, const uint8_t* record);

    std::vector<uint8_t> mImage;  // the file
    std::vector<TextureRecord> mTextures;
    std::vector<nDraw::Material*> mMaterials;
    std::vector<uint32_t> mNameHashes;  // per material
    std::string mError;
};
