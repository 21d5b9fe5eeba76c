// Generated textures of materials: a parameter entry of kind 4 names a shader parameter whose
// values the material draws from a texture of its own. At set-up the material makes that
// texture from the parameter's description in the shader system, rewrites the entry into the
// sampling object of the texture's number (kind 0) and appends the texture itself (kind 3).
//
// The id tables name four one-dimensional and four two-dimensional generated textures per
// material; a further kind-4 entry of a dimension stays as it is (no texture, never looked up).
//
// Descriptions in the shader object file: the parameter's entry carries an annotation named
// "GeneratedTexture" whose first word packs bits 0-3 the size exponent e (side 2^e), bits 4-6
// the component count, bit 7 and bit 8 the parameter flags 0x80 and 0x100 (cube), bits 9-10
// the parameter class (1: one-dimensional) and bit 11 the half-precision class. An annotation
// "GeneratedValue" gives the value every texel starts with (its first components; zeros
// without it).
#pragma once

#include <cstdint>
#include <vector>

class ShaderFileView;

namespace nDraw {

struct GeneratedTextureDesc {
    uint32_t sizeExponent = 0;
    uint32_t components = 0;
    uint32_t flags = 0;  // 0x80, 0x100 (cube)
    bool oneDimensional = false;
    bool halfPrecision = false;
    float value[4] = {0, 0, 0, 0};
};

// What a material asks the shader system while it makes generated textures.
class GeneratedTextureSource {
public:
    virtual ~GeneratedTextureSource() = default;
    // The description of the parameter at an entry index; false when it has none.
    virtual bool describe(uint32_t slot, GeneratedTextureDesc* out) const = 0;
    // The full id (current index in the low 12 bits) of an id; 0 when unknown.
    virtual uint32_t resolve(uint32_t id) const = 0;
    // The full id of the entry at an index.
    virtual uint32_t idOf(uint32_t index) const = 0;
    // The object kept at an entry index.
    virtual void* object(uint32_t index) const = 0;
};

namespace generated_texture {

constexpr uint32_t kMaxPerDimension = 4;
constexpr uint32_t kUsage = 0x80;

// Texture ids T[n] and sampling objects O[n][c - 1], two-dimensional then one-dimensional.
extern const uint32_t kTextureIds2D[4];
extern const uint32_t kTextureIds1D[4];
extern const uint32_t kObjectIds2D[4][4];
extern const uint32_t kObjectIds1D[4][4];
// The built-in sampler parameters of the record's four bindings.
extern const uint32_t kBindingIds[4];

// The texture format of a component count, precision class and parameter flags.
uint32_t chooseFormat(uint32_t components, bool halfPrecision, uint32_t flags);
// `texels` texels of a format each holding the first components of `value` (formats the
// choice above gives; empty for any other).
std::vector<uint8_t> fillTexels(uint32_t format, const float value[4], uint32_t texels);
// The description of an entry of a shader object file (annotations above).
bool describeEntry(const ShaderFileView& view, uint32_t index, GeneratedTextureDesc* out);

// The source over the current shader system (null without one).
const GeneratedTextureSource* shaderSystemSource();

}  // namespace generated_texture

}  // namespace nDraw
