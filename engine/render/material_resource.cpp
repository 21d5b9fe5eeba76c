/*
 * Turns the bytes of a material file into nDraw materials in two steps. load keeps the rest of the
 * stream in mImage, checks header and tables, and obtains the textures; completeLoad then runs
 * buildMaterial on each record, reading the same image, so load has to come first. buildMaterial
 * reaches textures by record index through getTexture, which relies on mTextures being filled by
 * then. References to textures and materials are held in the vectors until unload, which both load
 * and the destructor call, so a load that stops halfway still gives back what it had acquired.
 */
#include "engine/render/material_resource.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/crc32.h"
#include "engine/core/ease_curve.h"
#include "engine/core/jx_stream.h"
#include "engine/core/property_values.h"
#include "engine/framework/resource_system.h"
#include "engine/render/material.h"
#include "engine/render/material_animation.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_keys.h"
#include "engine/render/shader_system.h"
#include "engine/render/texture.h"
#include "engine/render/texture_resource.h"

JX_DEFINE_CLASS(rMaterial, cResource, 0);

namespace {

// memcpy because table and entry offsets come from the file and need not be 4-byte aligned. Bytes
// are taken in host order, so the host has to be little-endian like the file.
uint32_t u32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
float f32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// Whether [offset, offset + bytes) lies inside a file of `size` bytes.
bool inside(uint64_t offset, uint64_t bytes, size_t size) {
    // 64-bit operands keep the sum of a 32-bit offset and a scaled count from wrapping, which
    // would let a huge count pass.
    return offset + bytes <= size;
}

// The shader system's current index of an id of the loaded shader data, or -1.
int32_t resolveIndex(const sShader2& shaders, uint32_t id) {
    // A full id carries its index in the low 12 bits: 0x12345007 gives index 7. Zero from
    // findShader means the id is unknown, so it must not be masked into index 0.
    const uint32_t full = shaders.findShader(id);
    return full ? int32_t(full & 0xFFF) : -1;
}

// Callback for nDraw::Animation::resolveIds; context is the sShader2 that buildMaterial hands over
// with it. Returns the full id, not just the index.
uint32_t resolveAnimationId(uint32_t id, const void* context) {
    return static_cast<const sShader2*>(context)->findShader(id);
}

// A state object of an id, when the entry is of that kind.
const void* stateObject(const sShader2& shaders, uint32_t id, uint32_t kind) {
    const int32_t index = resolveIndex(shaders, id);
    const ShaderFileView* view = shaders.getFileView();
    // The kind test is what makes the later static_casts to blend, rasterizer and depth-stencil
    // types valid, since the entry object itself is an untyped pointer.
    if (index < 0 || !view || view->getKind(uint32_t(index)) != kind) return nullptr;
    return shaders.getEntryObject(uint32_t(index));
}

}  // namespace

// Material files live with the textures, under the native folder.
rMaterial::rMaterial() {
    setAttr(kAttrNative);
    mSize = 16;
}

rMaterial::~rMaterial() {
    unload();
}

// Always returns false, so a caller can report and leave in one statement. The message stays in
// mError until the next failure or the next load; unload leaves it alone.
bool rMaterial::fail(std::string message) {
    mError = std::move(message);
    std::fprintf(stderr, "rMaterial %s: %s\n", getPath(), mError.c_str());
    return false;
}

std::vector<float> rMaterial::computeCurve(const uint8_t* record) {
    const uint32_t kind = u32(record);
    const uint32_t format = u32(record + 4);
    // Clamped here as well because the function is public and may get a record load has not
    // checked; a negative width becomes an empty result.
    const int32_t width = std::clamp(int32_t(u32(record + 8)), 0, int32_t(kMaxCurveWidth));
    std::vector<float> texels(size_t(width), 0.0f);
    if (format != kCurveFormat) return texels;
    const float a = f32(record + 16), b = f32(record + 20), p = f32(record + 24);
    JxHermiteCurve curve;
    for (uint32_t i = 0; i < 8; ++i) {
        uint16_t x, y;
        std::memcpy(&x, record + 32 + 2 * i, 2);
        std::memcpy(&y, record + 48 + 2 * i, 2);
        curve.x[i] = x == 0xFFFF ? 1.0f : float(x) / 65535.0f;
        curve.y[i] = y == 0xFFFF ? 1.0f : float(y) / 65535.0f;
    }
    // An odd width leaves the last texel at 0, and a width of 1 gives n = 0, hence the guard on
    // the division below.
    const uint32_t n = uint32_t(width) / 2;
    // One sample more than is stored, so that the last difference has a right-hand neighbour at t
    // = 1.
    std::vector<float> samples(n + 1, 0.0f);
    for (uint32_t i = 0; i <= n; ++i) {
        const float t = n ? float(i) / float(n) : 0.0f;
        float r = 0.0f;
        // r is the curve's shape over t in 0-1, before scaling to a..b. An unknown kind leaves r
        // at 0, giving a constant a.
        switch (kind) {
            case 0:
                r = p;
                break;
            case 1:
                r = t;
                break;
            case 2:
            case 3:
                r = std::pow(t, p);
                break;
            case 4:
                // Runs from 1 at t = 0 down to p at t = 1, the form of Schlick's Fresnel
                // approximation.
                r = (1.0f - p) * std::pow(1.0f - t, 5.0f) + p;
                break;
            case 5:
                r = getValue(curve, t);
                break;
            default:
                break;
        }
        // Clamping r first keeps samples between a and b even when pow or the Hermite curve
        // overshoots.
        samples[i] = a + (b - a) * std::clamp(r, 0.0f, 1.0f);
    }
    for (uint32_t i = 0; i < n; ++i) texels[i] = samples[i];
    // Example: width 4, kind 1, a = 0, b = 1 gives samples 0, 0.5, 1 and texels 0, 0.5, 0.5, 0.5.
    for (uint32_t i = n; i-- > 0;) texels[n + i] = samples[i + 1] - samples[i];
    return texels;
}

bool rMaterial::load(JxStream* stream) {
    unload();
    mError.clear();
    // A null stream counts as size 0 and fails the length check below. Reading starts at the
    // current position, so table offsets are relative to that point.
    const uint32_t size = stream ? stream->getSize() : 0;
    const uint32_t start = stream ? stream->tell() : 0;
    if (size <= start || size - start < kHeaderBytes) return fail("file too short");
    mImage.resize(size - start);
    if (stream->read(mImage.data(), uint32_t(mImage.size())) != mImage.size())
        return fail("short read");
    const uint8_t* file = mImage.data();
    if (u32(file) != kMagic || u32(file + 4) != kVersion)
        return fail("not a material file of version 32");
    // Ids in the file only have meaning for the shader data they were made with, so a differing
    // stamp is refused before any id is looked up.
    const sShader2* shaders = sShader2::getInstance();
    if (!shaders || u32(file + 16) != shaders->getFileStamp())
        return fail("made for other shader data than the loaded one");
    const uint32_t materials = u32(file + 8), textures = u32(file + 12);
    const uint32_t textureTable = u32(file + 20), materialTable = u32(file + 24);
    // A table offset of 0 is accepted only with a count of 0. The products are 64-bit: 60,000,000
    // texture records of 76 bytes would already overflow 32 bits.
    if ((textures &&
         (!textureTable ||
          !inside(textureTable, uint64_t(textures) * kTextureRecordBytes, mImage.size()))) ||
        (materials &&
         (!materialTable ||
          !inside(materialTable, uint64_t(materials) * kMaterialRecordBytes, mImage.size()))))
        return fail("table outside the file");
    // Sized only after the table check, so the file's length bounds this allocation. New records
    // hold null pointers, which unload skips if the loop below stops early.
    mTextures.resize(textures);
    for (uint32_t i = 0; i < textures; ++i) {
        const uint8_t* record = file + textureTable + i * kTextureRecordBytes;
        const uint32_t typeId = u32(record);
        // A nonzero class id means a resource path follows; zero means the same bytes hold a curve
        // record.
        if (typeId) {
            JxDTI* type = findDTI(typeId);
            if (!type || !type->isKindOf(&cResource::DTI))
                return fail("texture of an unknown resource class");
            char path[kPathSize];
            std::memcpy(path, record + 12, kPathSize);
            path[kPathSize - 1] = 0;
            sResource* resources = sResource::getInstance();
            // A null resource does not fail the load; getTexture then returns null for this
            // record.
            mTextures[i].resource =
                resources ? resources->getResource(type, path, sResource::kLoadNow) : nullptr;
            continue;
        }
        const uint8_t* curve = record + 12;
        // Read as signed, so values from 0x80000000 up turn negative and are refused by the width
        // test.
        const int32_t width = int32_t(u32(curve + 8));
        const int32_t arraySize = std::max(int32_t(u32(curve + 12)), 1);
        if (width <= 0 || width > int32_t(kMaxCurveWidth) || arraySize > 256)
            return fail("curve texture of a width outside 1-512 or an array above 256");
        const std::vector<float> texels = computeCurve(curve);
        // Every format's row fits 16 bytes a texel; other formats stay 0.
        std::vector<uint8_t> data(size_t(width) * 16 * size_t(arraySize), 0);
        // Each array element gets the same curve, packed at 4 bytes a texel: with width 64,
        // element 2 starts at byte 512.
        if (u32(curve + 4) == kCurveFormat)
            for (int32_t e = 0; e < arraySize; ++e)
                std::memcpy(data.data() + size_t(e) * size_t(width) * 4, texels.data(),
                            texels.size() * 4);
        mTextures[i].curve = nDraw::Texture::init1D(uint32_t(width), 1, uint32_t(arraySize),
                                                    u32(curve + 4), 0, 0, nullptr, data.data());
    }
    // Null slots fix the material count now and let getMaterial and unload work before, during or
    // after a partial completeLoad.
    mMaterials.assign(materials, nullptr);
    mNameHashes.assign(materials, 0);
    return true;
}

bool rMaterial::completeLoad() {
    const uint8_t* file = mImage.data();
    if (mImage.size() < kHeaderBytes) return fail("nothing loaded");
    const uint32_t table = u32(file + 24);
    // Stops at the first failure; earlier materials stay in their slots and later slots remain
    // null.
    for (uint32_t i = 0; i < mMaterials.size(); ++i)
        if (!buildMaterial(i, file + table + i * kMaterialRecordBytes)) return false;
    return true;
}

// Every check that can fail comes before the material is stored in mMaterials. Until then the
// animation is the only thing owned here, so the failure paths after its creation release it.
bool rMaterial::buildMaterial(uint32_t index, const uint8_t* record) {
    const sShader2* shaders = sShader2::getInstance();
    if (!shaders) return fail("no shader system");
    const size_t size = mImage.size();
    const uint8_t* file = mImage.data();
    uint32_t w[15];
    std::memcpy(w, record, sizeof w);
    const uint32_t count = w[6] & 0xFFF, dataBytes = w[2], entriesAt = w[13], animationAt = w[14];
    // The entry table and the block data share one span of dataBytes starting at entriesAt, so the
    // entries must fit in it too.
    if (uint64_t(count) * kEntryBytes > dataBytes ||
        (dataBytes && !inside(entriesAt, dataBytes, size)) || (animationAt && animationAt >= size))
        return fail("material parameters outside the file");

    const void* blend = stateObject(*shaders, w[3], shader_keys::kKindBlendState);
    const void* depthStencil = stateObject(*shaders, w[4], shader_keys::kKindDepthStencilState);
    const void* rasterizer = stateObject(*shaders, w[5], shader_keys::kKindRasterizerState);
    if (!blend || !depthStencil || !rasterizer)
        return fail("unknown blend, depth-stencil or rasterizer state");

    // Entries: ids resolved to the loaded shader data; block data stays where the file has it.
    const uint8_t* entries = file + entriesAt;
    std::vector<nDraw::Material::Entry> table;
    for (uint32_t e = 0; e < count; ++e) {
        const uint8_t* in = entries + e * kEntryBytes;
        const uint32_t kind = u32(in) & 0xF, value = u32(in + 4), id = u32(in + 8);
        const int32_t slot = resolveIndex(*shaders, id);
        if (slot < 0) return fail("unknown parameter id");
        nDraw::Material::Entry entry{};
        entry.word = nDraw::Material::Entry::make(kind, uint32_t(slot));
        switch (kind) {
            case nDraw::Material::kEntryBlock: {
                uint32_t words = 0;
                shaders->getConstantDefaults(uint32_t(slot), &words);
                // The offset counts from the first entry and must be a multiple of 16. A block of
                // 8 words at offset 32 needs at least 64 data bytes.
                if (!words || (value & 15) || !inside(value, uint64_t(words) * 4, dataBytes))
                    return fail("parameter block outside the material's data");
                entry.offset = value;
                entry.words = words;
                entry.id = shaders->makeId(uint32_t(slot));
                break;
            }
            case nDraw::Material::kEntrySampler: {
                const void* state = stateObject(*shaders, value, shader_keys::kKindSamplerState);
                // Two entry kinds can hold a sampler state, so the second is tried before giving
                // up.
                if (!state) state = stateObject(*shaders, value, shader_keys::kKindSamplerState2);
                if (!state) return fail("unknown sampler state");
                entry.object = const_cast<void*>(state);
                entry.id = shaders->findShader(value);
                break;
            }
            case nDraw::Material::kEntryTexture: {
                // Texture indices are 1-based, so a value equal to the count is still valid and
                // names the last record.
                if (value > mTextures.size()) return fail("texture index above the texture count");
                // Index 0: the parameter keeps the shader's default texture.
                if (value == 0) continue;
                nDraw::Texture* texture = getTexture(value - 1);
                entry.object = texture;
                // Joins the parameter id's upper 20 bits with the texture's low 12 CRC bits: id
                // 0xABCDE012 and CRC 0x12345678 give 0xABCDE678. A missing texture gives id 0 and
                // a null object.
                entry.id = texture ? (id & 0xFFFFF000u) | (texture->getCRC() & 0xFFF) : 0;
                break;
            }
            case nDraw::Material::kEntryObject:
            case 4: {
                const uint32_t object = shaders->findShader(value);
                if (!object) return fail("unknown shader object");
                entry.object = const_cast<void*>(shaders->getEntryObject(object & 0xFFF));
                // Upper 20 bits are the two ids XORed, the low 12 the object's index: object
                // 0x12345007 in slot id 0x0F0F0012 gives 0x1D3B5007.
                entry.id =
                    ((object ^ shaders->makeId(uint32_t(slot))) & 0xFFFFF000u) | (object & 0xFFF);
                break;
            }
            default:
                entry.id = id;
                break;
        }
        table.push_back(entry);
    }

    nDraw::Animation* animation = nullptr;
    if (animationAt) {
        // Same order as the texture records, with nulls kept, so an index in the animation data
        // still selects the right record.
        std::vector<nDraw::Texture*> textures(mTextures.size());
        for (uint32_t t = 0; t < textures.size(); ++t) textures[t] = getTexture(t);
        animation = new nDraw::Animation(file + animationAt, uint32_t(size - animationAt),
                                         textures.data(), uint32_t(textures.size()));
        if (!animation->resolveIds(&resolveAnimationId, shaders)) {
            animation->release();
            return fail("unknown id in the animation");
        }
    }

    // The base-class test has to precede the static_cast below, because the class id comes from
    // the file.
    JxDTI* type = findDTI(w[0]);
    JxObject* object =
        type && type->isKindOf(&nDraw::Material::DTI) ? type->newInstance() : nullptr;
    if (!object) {
        if (animation) animation->release();
        return fail("material of an unknown class or one not derived from nDraw::Material");
    }
    auto* material = static_cast<nDraw::Material*>(object);
    // From here the resource owns the new material's reference and unload releases it.
    mMaterials[index] = material;
    mNameHashes[index] = w[1];
    const JxVector4 factor{f32(record + 32), f32(record + 36), f32(record + 40), f32(record + 44)};
    material->setBlend(w[3], factor);
    material->setDepthStencil(w[4], w[7] & 0xFF);
    material->setRasterizer(w[5]);
    material->setStates(static_cast<const nDraw::BlendState*>(blend),
                        static_cast<const nDraw::RasterizerState*>(rasterizer),
                        static_cast<const nDraw::DepthStencilState*>(depthStencil));
    // State word: alpha test (bit 8), compare code (9-12, 7 without the test), reference
    // (14-21), default scene pass (26-30), bits 23-24, fog (31).
    const bool alphaTest = (w[7] >> 20) & 1;
    // With bit 20 set, compare 4 and reference 128, w[7] holds 0x908000 and contributes 0x200900
    // to the state word.
    const uint32_t compare = alphaTest ? (w[7] >> 21) & 7 : 7;
    uint32_t state = material->getStateWord();
    // Clears just the fields set below; the remaining bits keep the values the new instance came
    // with.
    state &= ~((1u << 8) | (0xFu << 9) | (0xFFu << 14) | (3u << 23) | (31u << 26) | (1u << 31));
    state |= uint32_t(alphaTest) << 8 | compare << 9 | ((w[7] >> 8) & 0xFF) << 14 |
             ((w[7] >> 29) & 3) << 23 | ((w[7] >> 24) & 31) << 26 | (w[6] & (1u << 31));
    material->setStateWord(state);
    material->setID((w[6] >> 23) & 0xFF);
    material->setLayoutFlag((w[7] >> 31) & 1);
    // The table can be shorter than count, because texture entries with index 0 were skipped;
    // hence its own size is passed.
    material->setParameters(table.data(), uint32_t(table.size()), entries, dataBytes);
    if (animation) {
        material->setAnimation(animation);
        // Drops the reference from creation, leaving the animation to the material.
        animation->release();
    }
    return true;
}

// The pointer is borrowed: no reference is added for the caller. A slot not yet built also gives
// null.
nDraw::Material* rMaterial::getMaterial(uint32_t index) const {
    return index < mMaterials.size() ? mMaterials[index] : nullptr;
}

nDraw::Material* rMaterial::findMaterial(const char* name) const {
    const uint32_t hash = crc32Update(name ? name : "", 0xFFFFFFFFu);
    // Only hashes are compared, so with equal hashes the lowest index wins. Unbuilt slots are
    // skipped.
    for (size_t i = 0; i < mMaterials.size(); ++i)
        if (mMaterials[i] && mNameHashes[i] == hash) return mMaterials[i];
    const sShader2* shaders = sShader2::getInstance();
    return shaders ? shaders->getNullMaterial() : nullptr;
}

nDraw::Texture* rMaterial::getTexture(uint32_t index) const {
    if (index >= mTextures.size()) return nullptr;
    const TextureRecord& record = mTextures[index];
    if (record.curve) return record.curve;
    // load accepts any cResource class, so the type is confirmed before the cast; other resources
    // count as no texture.
    if (record.resource && record.resource->getDTI()->isKindOf(&rTexture::DTI))
        return static_cast<rTexture*>(record.resource)->getTexture();
    return nullptr;
}

void rMaterial::unload() {
    // Materials go first: they were handed pointers to the textures and into mImage, which are
    // given up afterwards. Clearing the vectors makes a second call harmless.
    for (nDraw::Material* material : mMaterials)
        if (material) material->release();
    mMaterials.clear();
    mNameHashes.clear();
    for (TextureRecord& record : mTextures) {
        if (record.resource) record.resource->release();
        if (record.curve) record.curve->release();
    }
    mTextures.clear();
    mImage.clear();
}
