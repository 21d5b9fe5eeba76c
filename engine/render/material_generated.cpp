/*
 * Turns a shader parameter's annotations into the size, format and starting texels of a generated
 * texture. describeEntry unpacks the records of a parsed shader object file into a
 * GeneratedTextureDesc; its components, precision and flags are what chooseFormat takes, and the
 * number that returns selects the byte layout in fillTexels. The id tables name textures and
 * sampling objects by dimension and running number. ShaderSystemSource offers the description, id
 * and object lookups over the current shader system.
 */
#include "engine/render/material_generated.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/render/shader_file.h"
#include "engine/render/shader_system.h"
#include "os/gpu/gpu_format.h"

namespace nDraw::generated_texture {

const uint32_t kTextureIds2D[4] = {0xeeb08327, 0x9db9e328, 0x08a24329, 0x7bab232a};
const uint32_t kTextureIds1D[4] = {0x85551323, 0xf65c7324, 0x6347d325, 0x104eb326};
// Row is the texture's number within its dimension, column the component count less one: the
// second texture with four components takes [1][3], 0x0dd30442. A count of zero has no column and
// must be ruled out before indexing.
const uint32_t kObjectIds2D[4][4] = {
    {0xc2f4d435, 0xa9114439, 0x8fb2343d, 0x7eda6441},
    {0xb1fdb436, 0xda18243a, 0xfcbb543e, 0x0dd30442},
    {0x24e61437, 0x4f03843b, 0x69a0f43f, 0x98c8a443},
    {0x57ef7438, 0x3c0ae43c, 0x1aa99440, 0xebc1c444},
};
const uint32_t kObjectIds1D[4][4] = {
    {0xc559d425, 0xaebc4429, 0x881f342d, 0x79776431},
    {0xb650b426, 0xddb5242a, 0xfb16542e, 0x0a7e0432},
    {0x234b1427, 0x48ae842b, 0x6e0df42f, 0x9f65a433},
    {0x50427428, 0x3ba7e42c, 0x1d049430, 0xec6cc434},
};
const uint32_t kBindingIds[4] = {0x75dd2446, 0xa0e11447, 0x13f50448, 0x0a997449};

// The numbers returned must stay in step with the cases of fillTexels, which gives no texels for a
// number it does not list.
uint32_t chooseFormat(uint32_t components, bool halfPrecision, uint32_t flags) {
    if (!halfPrecision) {
        switch (components) {
            case 1:
                return 14;
            case 2:
                return 5;
            case 3:
            case 4:
                return 1;
            default:
                return 7;
        }
    }
    // Half precision; the integer formats one above when the flags ask for 0x80 without 0x100.
    const uint32_t up = (flags & 0x80) && !(flags & 0x100) ? 1 : 0;
    // Two components with flags 0x80 give 11 + 1 = 12, with 0x180 plain 11. The fallback 7 takes
    // no step up, as fillTexels has no case 8.
    switch (components) {
        case 1:
            return 16 + up;
        case 2:
            return 11 + up;
        case 3:
        case 4:
            return 2 + up;
        default:
            return 7;
    }
}

namespace {

uint16_t unorm16(float v) {
    // The negated test sends NaN to zero along with the negatives, so the rounding below sees just
    // values between 0 and 1.
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 0xFFFF;
    return uint16_t(std::lround(v * 65535.0f));
}

uint8_t unorm8(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 0xFF;
    return uint8_t(std::lround(v * 255.0f));
}

}  // namespace

std::vector<uint8_t> fillTexels(uint32_t format, const float value[4], uint32_t texels) {
    // Channels per texel and how each is stored (red first in memory).
    uint32_t channels = 0, bytes = 0;
    enum { kFloat, kHalf, kUnorm16, kUnorm8 } kind = kFloat;
    switch (format) {
        case 14:
            channels = 1, bytes = 4, kind = kFloat;
            break;
        case 5:
            channels = 2, bytes = 4, kind = kFloat;
            break;
        case 1:
            channels = 4, bytes = 4, kind = kFloat;
            break;
        case 16:
            channels = 1, bytes = 2, kind = kHalf;
            break;
        case 11:
            channels = 2, bytes = 2, kind = kHalf;
            break;
        case 2:
            channels = 4, bytes = 2, kind = kHalf;
            break;
        case 17:
            channels = 1, bytes = 2, kind = kUnorm16;
            break;
        case 12:
            channels = 2, bytes = 2, kind = kUnorm16;
            break;
        case 3:
            channels = 4, bytes = 2, kind = kUnorm16;
            break;
        case 7:
            channels = 4, bytes = 1, kind = kUnorm8;
            break;
        default:
            return {};
    }
    // One texel is encoded once, then repeated. Three-component parameters use four-channel
    // formats, so value[3] is read for them too and `value` must hold four floats.
    std::vector<uint8_t> texel(channels * bytes);
    for (uint32_t c = 0; c < channels; ++c) {
        uint8_t* at = texel.data() + c * bytes;
        const float v = value[c];
        switch (kind) {
            case kFloat:
                std::memcpy(at, &v, 4);
                break;
            case kHalf: {
                const uint16_t h = gpu::floatToHalf(v);
                std::memcpy(at, &h, 2);
                break;
            }
            case kUnorm16: {
                const uint16_t u = unorm16(v);
                std::memcpy(at, &u, 2);
                break;
            }
            case kUnorm8:
                *at = unorm8(v);
                break;
        }
    }
    std::vector<uint8_t> out(size_t(texels) * texel.size());
    for (uint32_t t = 0; t < texels; ++t)
        std::memcpy(out.data() + t * texel.size(), texel.data(), texel.size());
    return out;
}

// Entry 0 is refused like an index past the end. `out` is written only when a GeneratedTexture
// record was found; a GeneratedValue alone returns false and leaves it untouched.
bool describeEntry(const ShaderFileView& view, uint32_t index, GeneratedTextureDesc* out) {
    if (!view.isValid() || index == 0 || index >= view.getEntryCount()) return false;
    const uint32_t count = view.entryWord(index, ShaderFileView::kEntryKindWord) >> 22;
    const uint32_t records = view.entryWord(index, ShaderFileView::kEntryAnnotations);
    bool found = false;
    GeneratedTextureDesc desc;
    // A record offset of zero means no records, whatever the count says. A repeated
    // GeneratedTexture record overrides the earlier one.
    for (uint32_t i = 0; i < count && records; ++i) {
        const ShaderFileView::Parameter p{view.data() + records + 28 * i};
        const uint32_t data = p.word(24);
        // Value data was checked at parse only for records with elements.
        if (!data || p.elementCount() == 0 || p.sizeWords() == 0) continue;
        const uint8_t* words = view.data() + data + 4 * p.position();
        const char* name = view.string(p.word(0));
        if (std::strcmp(name, "GeneratedTexture") == 0) {
            uint32_t w;
            std::memcpy(&w, words, 4);
            // For example 0x8B5 gives exponent 5, 3 components, flag 0x80 and half precision. The
            // flags are masked but not shifted, so they keep the values chooseFormat tests.
            desc.sizeExponent = w & 0xF;
            desc.components = (w >> 4) & 7;
            desc.flags = w & 0x180;
            desc.oneDimensional = ((w >> 9) & 3) == 1;
            desc.halfPrecision = (w >> 11) & 1;
            found = true;
        } else if (std::strcmp(name, "GeneratedValue") == 0) {
            // Capped at the four floats of desc.value; a shorter annotation leaves the remaining
            // components as they were, zero by default.
            std::memcpy(desc.value, words, 4 * std::min<uint32_t>(p.sizeWords(), 4));
        }
    }
    if (found) *out = desc;
    return found;
}

namespace {

// Keeps no pointer to the shader system: each method asks for the instance and answers false, 0 or
// null without one, so a single static object stays usable if the system goes away.
class ShaderSystemSource final : public GeneratedTextureSource {
public:
    bool describe(uint32_t slot, GeneratedTextureDesc* out) const override {
        const sShader2* shaders = sShader2::getInstance();
        const ShaderFileView* view = shaders ? shaders->getFileView() : nullptr;
        return view && describeEntry(*view, slot, out);
    }
    uint32_t resolve(uint32_t id) const override {
        const sShader2* shaders = sShader2::getInstance();
        return shaders ? shaders->findShader(id) : 0;
    }
    uint32_t idOf(uint32_t index) const override {
        const sShader2* shaders = sShader2::getInstance();
        return shaders ? shaders->makeId(index) : 0;
    }
    void* object(uint32_t index) const override {
        const sShader2* shaders = sShader2::getInstance();
        return shaders ? const_cast<void*>(shaders->getEntryObject(index)) : nullptr;
    }
};

}  // namespace

const GeneratedTextureSource* shaderSystemSource() {
    static const ShaderSystemSource source;
    return sShader2::getInstance() ? &source : nullptr;
}

}  // namespace nDraw::generated_texture
