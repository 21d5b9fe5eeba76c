/*
 * Holds a material's blend, rasterizer and depth-stencil states with its shader parameters, and
 * records them into a draw context to suit the pass being drawn. setParameters copies a list of
 * entries and their data into arrays the material owns, turns generated entries into a sampler
 * plus a texture, and can build an index by kind and slot, through which the lookups and parameter
 * setters work. For a draw, beginMaterial chooses the scene pass and hands over, by pass kind, to
 * one of the apply methods, which bind states and then parameters. These mark the material as
 * used, and that mark later tells replaceObject and clearParameters to keep dropped objects alive
 * until the next frame.
 */
#include "engine/render/material.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/property_list.h"
#include "engine/render/draw_context.h"
#include "engine/render/material_animation.h"
#include "engine/render/material_generated.h"
#include "engine/render/render_scene.h"
#include "engine/render/scene_system.h"
#include "engine/render/state_object.h"
#include "engine/render/texture.h"

namespace nDraw {

// constinit makes the descriptor ready before dynamic initialisation starts, so the registrar
// below can take it whatever order the program's static objects are built in.
constinit JxDTI Material::DTI{"nDraw::Material", &Resource::DTI, sizeof(Material), 0, 0, 0};
static JxDTIRegistrar gMaterialRegistrar(Material::DTI, &jxCreateInstance<Material>);
constinit JxDTI MaterialNull::DTI{
    "nDraw::MaterialNull", &Material::DTI, sizeof(MaterialNull), 0, 0, 0};
static JxDTIRegistrar gMaterialNullRegistrar(MaterialNull::DTI, &jxCreateInstance<MaterialNull>);

// While this is null, the setters that take a state id leave the state pointers as they were. Null
// state pointers are skipped when the material is applied, so the context then keeps the state it
// already has.
Material::StateResolver Material::spResolver = nullptr;
// When set, this takes the place of the shader system's own source in generateTexture.
const GeneratedTextureSource* Material::spGeneratedSource = nullptr;

namespace {

// State word at construction: default scene pass 11, compare code 4, bit 13, fog on.
constexpr uint32_t kInitialState =
    1u << 11 | 1u << 13 | 1u << 25 | 1u << 26 | 1u << 27 | 1u << 29 | 1u << 31;
// Shares mLayout with the entry count (bits 0-8) and the generated-texture count (bits 18-21).
// clearParameters and setParameters mask out just those two fields, so this bit outlives a change
// of parameters.
constexpr uint32_t kLayoutFlag = 1u << 30;

// Rounds up to a multiple of 16: 20 becomes 32, while 32 and 0 stay as they are.
uint32_t roundUp16(uint32_t bytes) {
    return (bytes + 15) & ~15u;
}

// A block element: first word, component count and vector count of an element word.
struct Element {
    uint32_t first, components, vectors;
};
// The two small fields are stored less one, so they give 1 to 4. For example 0x8C00 decodes to
// first word 8, four components and one vector.
Element decode(uint32_t element) {
    return Element{(element >> 12) & 0x3FF, ((element >> 10) & 3) + 1, ((element >> 8) & 3) + 1};
}

// True when the resource was marked for the current frame or a later one, which means that
// recorded draws may still refer to what it holds.
bool frameInFlight(const Resource& resource) {
    return resource.getRefFrame() >= int32_t(getFrameClock());
}

}  // namespace

// The layout word starts with both counts at zero, so clearParameters has nothing to walk on a
// material that was never given parameters.
Material::Material(uint32_t shaderId)
    : mShaderId(shaderId), mState(kInitialState), mLayout(kLayoutFlag) {
    if (spResolver) {
        mpBlend = static_cast<const BlendState*>(spResolver(kDefaultBlendId));
    }
}

Material::~Material() {
    clearParameters();
    setAnimation(nullptr);
}

MaterialNull::~MaterialNull() = default;

// --- parameters ---------------------------------------------------------------------------------

void Material::replaceObject(Entry& entry, Resource* object) {
    // The new reference is taken before the old one is dropped, so an object kept alive only
    // through the old one survives the exchange. Setting the same object again returns early and
    // leaves the counts alone. The entry's id is not touched here; setTexture updates it itself.
    auto* old = static_cast<Resource*>(entry.object);
    if (old == object) return;
    if (object) object->tryAddRef();
    entry.object = object;
    if (old) {
        // Drawn in this frame: the old object lives until the next one.
        if (frameInFlight(*this)) old->markUsed(int32_t(getFrameClock() + 1));
        old->release();
    }
}

// `entries` and `data` must not be this material's own arrays, because clearParameters frees those
// first. Both are copied, so the caller may discard them afterwards. Without `buildIndex`,
// findEntry finds nothing, and every getter and setter built on it behaves as if the parameter
// were absent.
void Material::setParameters(const Entry* entries, uint32_t count, const void* data,
                             uint32_t dataBytes, bool buildIndex) {
    clearParameters();
    count = std::min(count, 0x1FFu);
    if (count == 0) return;
    // Each generated texture appends one texture entry; the layout word counts at most 0x1FF.
    uint32_t generated = 0;
    for (uint32_t i = 0; i < count; ++i) generated += entries[i].kind() == kEntryGenerated;
    // Keeps the final entry count within nine bits: with 510 entries of which 3 are generated, 511
    // - 510 leaves room for one appended texture. Generated entries past the limit stay in the
    // list unconverted.
    generated = std::min({generated, 0x1FFu - count, 2 * generated_texture::kMaxPerDimension});
    mpEntries =
        static_cast<Entry*>(jxAllocateFor(DTI, sizeof(Entry) * (count + generated), DTI.getId()));
    if (dataBytes) mpData = jxAllocateFor(DTI, roundUp16(dataBytes), DTI.getId());
    if (generated)
        mpGenerated = static_cast<GeneratedTexture*>(
            jxAllocateFor(DTI, sizeof(GeneratedTexture) * generated, DTI.getId()));
    // The counts in mLayout are still zero here, so clearParameters frees whichever arrays were
    // obtained without reading their uninitialised contents.
    if (!mpEntries || (dataBytes && !mpData) || (generated && !mpGenerated)) {
        clearParameters();
        return;
    }
    if (dataBytes) std::memcpy(mpData, data, dataBytes);
    std::vector<Entry> appended;
    uint32_t records = 0;
    uint32_t perDimension[2] = {0, 0};  // two-dimensional, one-dimensional
    // Counts the entries written so far. It can fall behind `i` when blocks are dropped, so later
    // entries close up. The array cannot overflow: at most `count` entries come from the loop and
    // at most `generated` are appended.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        Entry entry = entries[i];
        if (entry.kind() == kEntryGenerated && records < generated) {
            Entry texture{};
            if (generateTexture(entry, &texture, &mpGenerated[records], perDimension)) {
                // The record number advances only on success, so the next generated entry reuses
                // the place of one that failed. The failed entry itself is still kept below.
                ++records;
                appended.push_back(texture);
            }
        } else if (entry.kind() == kEntryBlock) {
            // Blocks lie wholly inside the data and start on a 16-byte boundary.
            const uint64_t end = uint64_t(entry.offset) + uint64_t(entry.words) * 4;
            // A block failing any test is left out of the list. With 40 bytes of data, a block at
            // offset 16 of 8 words would end at 48 and is dropped. The sum is made in 64 bits so
            // that a large offset cannot wrap round and pass.
            if ((entry.offset & 15) || entry.words == 0 || end > dataBytes) continue;
            entry.data = reinterpret_cast<float*>(static_cast<uint8_t*>(mpData) + entry.offset);
        } else if (entry.kind() == kEntrySampler || entry.kind() == kEntryTexture) {
            // Sampler and texture entries own a reference, which clearParameters gives back for
            // the same two kinds. Object entries own none. The two places must agree on the kinds
            // or the counts go wrong.
            if (entry.object) static_cast<Resource*>(entry.object)->tryAddRef();
        }
        mpEntries[kept++] = entry;
    }
    for (const Entry& entry : appended) mpEntries[kept++] = entry;
    // Five entries, one of them generated, give six kept and one record: 0x40006 in these fields.
    // The counts are stored only now, when the arrays they describe are filled.
    mLayout = (mLayout & ~(0x1FFu | 0xFu << 18)) | kept | records << 18;
    if (buildIndex) {
        mpIndex = static_cast<uint32_t*>(jxAllocateFor(DTI, 4 * std::max(kept, 1u), DTI.getId()));
        if (mpIndex) {
            uint32_t at = 0;
            // The index holds entry numbers in four runs laid end to end, one for each kind from 0
            // to 3. Entries of a higher kind appear in no run, so findEntry cannot return them.
            for (uint32_t kind = 0; kind < 4; ++kind) {
                mRunStart[kind] = at;
                for (uint32_t i = 0; i < kept; ++i)
                    if (mpEntries[i].kind() == kind) mpIndex[at++] = i;
                mRunCount[kind] = at - mRunStart[kind];
                // Shell sort by slot.
                uint32_t* r = mpIndex + mRunStart[kind];
                const uint32_t n = mRunCount[kind];
                // findEntry's binary search depends on this order. For five entries the gaps are 2
                // and then 1; runs of one or none skip the loop.
                for (uint32_t gap = n / 2; gap > 0; gap /= 2)
                    for (uint32_t i = gap; i < n; ++i)
                        for (uint32_t j = i;
                             j >= gap && mpEntries[r[j - gap]].slot() > mpEntries[r[j]].slot();
                             j -= gap)
                            std::swap(r[j - gap], r[j]);
            }
        }
    }
    onParametersChanged();
}

// Turns one generated entry into a sampler entry plus an appended texture entry. The entry, record
// and count are written only after the last step that can fail, so a false return leaves all three
// as they were. `counts` holds how many textures of each dimension this material has made, and
// picks the next row of the id tables.
bool Material::generateTexture(Entry& entry, Entry* appended, GeneratedTexture* record,
                               uint32_t* counts) {
    using namespace generated_texture;
    const GeneratedTextureSource* source =
        spGeneratedSource ? spGeneratedSource : shaderSystemSource();
    GeneratedTextureDesc desc;
    if (!source || !source->describe(entry.slot(), &desc)) return false;
    const uint32_t c = desc.components;
    // The component count indexes four-wide tables as c - 1. The exponent limit keeps the side at
    // 32768 or less, so side * side, at most 2^30, still fits in 32 bits.
    if (c < 1 || c > 4 || desc.sizeExponent > 15) return false;
    uint32_t& n = counts[desc.oneDimensional ? 1 : 0];
    // The id tables name four textures of each dimension.
    if (n >= kMaxPerDimension) return false;
    const uint32_t textureId =
        source->resolve((desc.oneDimensional ? kTextureIds1D : kTextureIds2D)[n]);
    const uint32_t objectId =
        source->resolve((desc.oneDimensional ? kObjectIds1D : kObjectIds2D)[n][c - 1]);
    uint32_t bindingIds[4];
    for (uint32_t b = 0; b < 4; ++b) bindingIds[b] = source->resolve(kBindingIds[b]);
    const uint32_t parameterId = source->idOf(entry.slot());
    // Only the binding for this component count has to resolve. The others may be 0 and then get a
    // null object below.
    if (!textureId || !objectId || !bindingIds[c - 1]) return false;

    const uint32_t format = chooseFormat(c, desc.halfPrecision, desc.flags);
    // An exponent of 6 gives 64 texels for a one-dimensional texture and 64 x 64 = 4096 for a
    // two-dimensional one.
    const uint32_t side = 1u << desc.sizeExponent;
    const std::vector<uint8_t> texels =
        fillTexels(format, desc.value, desc.oneDimensional ? side : side * side);
    Texture* texture =
        desc.oneDimensional
            ? Texture::init1D(side, 1, 1, format, kUsage, 0, nullptr, texels.data())
            : Texture::init2D(side, side, 1, 1, format, kUsage, 0, nullptr, texels.data());
    if (!texture) return false;

    record->texture = texture;  // the record's reference
    record->bindingCount = 4;
    record->cube = desc.flags & 0x100 ? 1 : 0;
    for (uint32_t b = 0; b < 4; ++b) {
        auto& binding = record->bindings[b];
        // Moves the low 12 bits of the id, the slot index, to the top of the word: an id ending in
        // 0x678 gives 0x67800000.
        binding.word = (bindingIds[b] & 0xFFF) << 20;
        binding.id = bindingIds[b];
        binding.object = bindingIds[b] ? source->object(bindingIds[b] & 0xFFF) : nullptr;
        // The parameter's own object, with the id the context stores with it.
        if (b == c - 1) {
            // Has to be read before the entry is rewritten below, where its object and id are
            // replaced by the sampler's.
            binding.object = entry.object;
            binding.id = entry.id;
        }
    }

    // The entry keeps its slot and samples the texture; the texture follows as an entry.
    void* sampler = source->object(objectId & 0xFFF);
    entry.word = Entry::make(kEntryObject, entry.slot());
    entry.object = sampler;
    // The low 12 bits are the sampler's own index, while the upper 20 mix the sampler's id with
    // the parameter's.
    entry.id = ((objectId ^ parameterId) & 0xFFFFF000u) | (objectId & 0xFFF);
    *appended = Entry{};
    appended->word = Entry::make(kEntryTexture, textureId & 0xFFF);
    appended->object = texture;
    // The upper 20 bits keep the texture slot's name, by which isGeneratedTextureId knows the
    // entry again; the low 12 come from the texture's CRC.
    appended->id = (textureId & 0xFFFFF000u) | (texture->getCRC() & 0xFFF);
    texture->tryAddRef();  // the entry's reference
    ++n;
    return true;
}

// Safe to call on an empty or half-built material. Both loops take their counts from mLayout, so
// the references must be dropped before those fields are cleared near the end.
void Material::clearParameters() {
    for (uint32_t i = 0; mpEntries && i < getEntryCount(); ++i) {
        Entry& entry = mpEntries[i];
        if (entry.kind() == kEntrySampler || entry.kind() == kEntryTexture)
            replaceObject(entry, nullptr);
    }
    for (uint32_t i = 0; mpGenerated && i < getGeneratedTextureCount(); ++i) {
        // The texture entry holds a reference of its own; this drops the record's.
        if (Texture* texture = mpGenerated[i].texture) {
            // The entry's reference was already released above, so this may be the last one. If
            // the material was used in this frame, the texture has to be marked for the next frame
            // before release.
            if (frameInFlight(*this)) texture->markUsed(int32_t(getFrameClock() + 1));
            texture->release();
        }
    }
    jxFreeFor(DTI, mpEntries);
    jxFreeFor(DTI, mpData);
    jxFreeFor(DTI, mpIndex);
    jxFreeFor(DTI, mpGenerated);
    mpEntries = nullptr;
    mpData = nullptr;
    mpIndex = nullptr;
    mpGenerated = nullptr;
    mLayout &= ~(0x1FFu | 0xFu << 18);
    std::fill(std::begin(mRunStart), std::end(mRunStart), 0u);
    std::fill(std::begin(mRunCount), std::end(mRunCount), 0u);
}

// Gives the part of the index for one kind. Without an index the result is null with a count of 0;
// for a kind above 3 the count is 0 and the pointer must not be read.
const uint32_t* Material::run(uint32_t kind, uint32_t* count) const {
    *count = mpIndex && kind < 4 ? mRunCount[kind] : 0;
    return mpIndex ? mpIndex + mRunStart[kind & 3] : nullptr;
}

// Only the low 12 bits of `id` count, so a full id and its bare slot index find the same entry.
// Runs of one or two are scanned. Longer ones are halved: for slot 40 in {8, 40, 349, 517}, the
// middle is first 349, then 40. The result points into the material's array and is lost when
// parameters are set or cleared.
const Material::Entry* Material::findEntry(uint32_t kind, uint32_t id) const {
    uint32_t n = 0;
    const uint32_t* r = run(kind, &n);
    const uint32_t slot = id & 0xFFF;
    if (n > 2) {
        uint32_t low = 0, high = n;
        while (low < high) {
            const uint32_t mid = (low + high) / 2;
            const uint32_t s = mpEntries[r[mid]].slot();
            if (s == slot) return &mpEntries[r[mid]];
            if (s < slot)
                low = mid + 1;
            else
                high = mid;
        }
        return nullptr;
    }
    for (uint32_t i = 0; i < n; ++i)
        if (mpEntries[r[i]].slot() == slot) return &mpEntries[r[i]];
    return nullptr;
}

// The pointer leads into the material's own data, so writes through it last. Draws already
// recorded do not see them, since applyParameters copied the block.
float* Material::findParameterBlock(uint32_t id) const {
    const Entry* entry = findEntry(kEntryBlock, id);
    return entry ? entry->data : nullptr;
}

uint32_t Material::getShaderObjectId(uint32_t id) const {
    const Entry* entry = findEntry(kEntryObject, id);
    return entry ? entry->id : 0;
}

// Replaces the object of an existing sampler entry and returns false when there is none; it never
// adds an entry. Null is accepted and empties the entry.
bool Material::setSampler(uint32_t id, void* state) {
    auto* entry = const_cast<Entry*>(findEntry(kEntrySampler, id));
    if (!entry) return false;
    replaceObject(*entry, static_cast<Resource*>(state));
    return true;
}

bool Material::setTexture(uint32_t id, Texture* texture) {
    auto* entry = const_cast<Entry*>(findEntry(kEntryTexture, id));
    if (!entry) return false;
    replaceObject(*entry, texture);
    // Keeps the name in the upper 20 bits and refreshes the CRC part: an id of 0xABCDE123 with a
    // texture whose CRC ends in 0x456 becomes 0xABCDE456.
    entry->id = (entry->id & 0xFFFFF000u) | (texture ? texture->getCRC() & 0xFFF : 0);
    return true;
}

// The texture is returned without an added reference, so it is only as lasting as the entry that
// holds it.
Texture* Material::getMainTexture() const {
    const Entry* entry = findEntry(kEntryTexture, kMainTextureId);
    return entry ? static_cast<Texture*>(entry->object) : nullptr;
}

// Writes `count` words at an element of a block; nothing past the block.
static void writeWords(const Material& material, uint32_t id, uint32_t first, const void* words,
                       uint32_t count) {
    const Material::Entry* entry = material.findEntry(Material::kEntryBlock, id);
    // A write that does not fit is dropped whole, not cut short: four words at word 14 of a
    // 16-word block would end at 18, so none is stored.
    if (!entry || !entry->data || uint64_t(first) + count > entry->words) return;
    std::memcpy(entry->data + first, words, count * 4);
}

// Stores the integer's bits unchanged, with no conversion to float, for shader members declared as
// integers.
void Material::setParameterInt(uint32_t id, uint32_t element, int32_t value) {
    writeWords(*this, id, decode(element).first, &value, 1);
}

void Material::setParameterFloat(uint32_t id, uint32_t element, float value) {
    writeWords(*this, id, decode(element).first, &value, 1);
}

// Reads as many floats from `value` as the element has components, one to four.
void Material::setParameterVector(uint32_t id, uint32_t element, const float* value) {
    const Element e = decode(element);
    writeWords(*this, id, e.first, value, e.components);
}

// Takes whole four-float vectors and ignores the component count: an element of three vectors
// reads 12 floats from `values`.
void Material::setParameterVectors(uint32_t id, uint32_t element, const float* values) {
    const Element e = decode(element);
    writeWords(*this, id, e.first, values, 4 * e.vectors);
}

void Material::setBaseColor(const JxVector4& colour) {
    if (float* common = findParameterBlock(kCommonBlockId)) {
        common[0] = colour.x;
        common[1] = colour.y;
        common[2] = colour.z;
        common[3] = colour.w;
    }
}

// Falls back to opaque white, so a material without a common block, or without an index to find it
// by, passes the alpha test in beginMaterial.
JxVector4 Material::getBaseColor() const {
    const float* common = findParameterBlock(kCommonBlockId);
    return common ? JxVector4{common[0], common[1], common[2], common[3]} : JxVector4{1, 1, 1, 1};
}

// Two words of the common block; (0, 0) and nothing written without one.
static JxVector2 readCommonPair(const Material& m, uint32_t first, uint32_t second) {
    const Material::Entry* entry = m.findEntry(Material::kEntryBlock, Material::kCommonBlockId);
    // The highest word the callers use is 15, hence the demand for 16 words.
    return entry && entry->words >= 16 ? JxVector2{entry->data[first], entry->data[second]}
                                       : JxVector2{0, 0};
}

static void writeCommonPair(const Material& m, uint32_t first, uint32_t second,
                            const JxVector2& value) {
    const Material::Entry* entry = m.findEntry(Material::kEntryBlock, Material::kCommonBlockId);
    if (!entry || entry->words < 16) return;
    entry->data[first] = value.x;
    entry->data[second] = value.y;
}

JxVector2 Material::getUVOffset() const {
    // Words 8-11 and 12-15 are laid out like two matrix rows: the scales sit on the diagonal at 8
    // and 13, the offsets in the last column at 11 and 15. The words between them are left alone.
    return readCommonPair(*this, 11, 15);
}
void Material::setUVOffset(const JxVector2& offset) {
    writeCommonPair(*this, 11, 15, offset);
}
JxVector2 Material::getUVScale() const {
    return readCommonPair(*this, 8, 13);
}
void Material::setUVScale(const JxVector2& scale) {
    writeCommonPair(*this, 8, 13, scale);
}

// --- states -------------------------------------------------------------------------------------

void Material::setBlend(uint32_t stateId, const JxVector4& factor) {
    // The id is recorded even when there is no resolver to turn it into a state.
    mBlendId = stateId;
    if (spResolver) mpBlend = static_cast<const BlendState*>(spResolver(stateId));
    mBlendFactor[0] = factor.x;
    mBlendFactor[1] = factor.y;
    mBlendFactor[2] = factor.z;
    mBlendFactor[3] = factor.w;
}

void Material::setRasterizer(uint32_t stateId) {
    if (spResolver) mpRasterizer = static_cast<const RasterizerState*>(spResolver(stateId));
}

void Material::setDepthStencil(uint32_t stateId, uint32_t stencilRef) {
    if (spResolver) mpDepthStencil = static_cast<const DepthStencilState*>(spResolver(stateId));
    setStencilRef(stencilRef);
}

// Sets the state objects directly, without the resolver. mBlendId keeps its earlier value, and a
// null pointer means that the context's own state stays in force.
void Material::setStates(const BlendState* blend, const RasterizerState* rasterizer,
                         const DepthStencilState* depthStencil) {
    mpBlend = blend;
    mpRasterizer = rasterizer;
    mpDepthStencil = depthStencil;
}

uint32_t Material::packBlendFactor() const {
    uint32_t packed = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        const float v = mBlendFactor[i];
        // Clamps to 0-1 and truncates, with the first component in the lowest byte: (1, 0.5, 0, 1)
        // packs to 0xFF007FFF. A NaN fails both comparisons and becomes 0.
        const uint32_t byte = v > 1.0f ? 255u : v > 0.0f ? uint32_t(v * 255.0f) : 0u;
        packed |= byte << (8 * i);
    }
    return packed;
}

// --- protocol -----------------------------------------------------------------------------------

void Material::applyAlphaBits(cDraw& draw) const {
    const uint32_t s = mState;
    // Moves the alpha fields from their places in mState to those in the draw state: the test
    // switch from bit 8 to 20, the compare code from 9-12 to 3-6, the reference from 14-21 to
    // 11-18, and bit 13 to 19. A newly built material gives 0x80020. The mask passed below covers
    // just these fields, so other draw-state bits are kept.
    const uint32_t bits = ((s >> 8) & 1) << 20 | ((s >> 9) & 0xF) << 3 | ((s >> 14) & 0xFF) << 11 |
                          ((s >> 13) & 1) << 19;
    draw.setDrawStateBits(1u << 20 | 0xFu << 3 | 0xFFu << 11 | 1u << 19, bits);
}

namespace {

// Whether a texture entry's id names one of the generated-texture slots (by its name bits, so
// that a clone's copied entries count too).
bool isGeneratedTextureId(uint32_t id) {
    using namespace generated_texture;
    for (uint32_t n = 0; n < kMaxPerDimension; ++n)
        if (((id ^ kTextureIds2D[n]) & 0xFFFFF000u) == 0 ||
            ((id ^ kTextureIds1D[n]) & 0xFFFFF000u) == 0)
            return true;
    return false;
}

// A texture entry into its slot; a generated texture's slot noted, to be given back its default
// before the next material binds its own.
void bindTextureEntry(cDraw& draw, const Material::Entry& entry) {
    draw.setTextureSlot(entry.slot(), static_cast<Texture*>(entry.object), entry.id & 0xFFFFF000u);
    if (isGeneratedTextureId(entry.id)) draw.noteGeneratedTextureSlot(entry.slot());
}

}  // namespace

void Material::applyParameters(cDraw& draw) const {
    cDraw::FrameMemory* memory = draw.getFrameMemory();
    // A generated texture an earlier material bound is not this material's.
    draw.restoreGeneratedTextureSlots();
    for (uint32_t i = 0; i < getEntryCount(); ++i) {
        const Entry& entry = mpEntries[i];
        switch (entry.kind()) {
            case kEntryBlock: {
                // The block is read at playback: the frame keeps its own copy.
                auto* copy = static_cast<float*>(draw.allocCommand(roundUp16(entry.words * 4)));
                // If the frame memory is exhausted, this block is skipped and its slot keeps what
                // was bound before; the remaining entries are still applied.
                if (!copy) break;
                std::memcpy(copy, entry.data, entry.words * 4);
                draw.setObjectSlot(entry.slot(), draw.toRef(copy), entry.id);
                break;
            }
            case kEntryTexture: bindTextureEntry(draw, entry); break;
            default:
                // Kinds beyond the texture kind, such as a generated entry that could not be
                // converted, bind nothing.
                if (entry.kind() > kEntryTexture) break;
                if (entry.object) static_cast<Resource*>(entry.object)->markUsed();
                draw.setObjectSlot(entry.slot(), memory ? memory->getObjectRef(entry.object) : 0,
                                   entry.id);
                break;
        }
    }
}

// Rebinds only the generated textures and leaves blocks, samplers and ordinary textures as they
// are. Restoring must come first, or it would undo the bindings made here.
void Material::applyGeneratedTextures(cDraw& draw) const {
    draw.restoreGeneratedTextureSlots();
    for (uint32_t i = 0; i < getEntryCount(); ++i) {
        const Entry& entry = mpEntries[i];
        if (entry.kind() == kEntryTexture && isGeneratedTextureId(entry.id)) bindTextureEntry(draw, entry);
    }
}

bool Material::applyColorState(cDraw& draw, uint32_t technique) {
    // Stamps the material with the current frame. frameInFlight reads this stamp, so that an
    // object replaced later in the frame outlives the draws recorded here.
    markUsed();
    draw.setTechnique(mShaderId, technique);
    if (mpDepthStencil) draw.setDepthStencilState(mpDepthStencil);
    draw.setStencilRef(getStencilRef());
    if (mpBlend) draw.setBlendState(mpBlend);
    draw.setBlendFactor(packBlendFactor());
    if (mpRasterizer) draw.setRasterizerState(mpRasterizer);
    applyAlphaBits(draw);
    applyParameters(draw);
    snapshotAnimatedBlocks(draw);
    return true;
}

// Draws with a shader other than the material's own, but with its rasterizer state, alpha bits and
// parameters. The blend and depth-stencil states are not set, so they stay as the context has
// them.
void Material::applyFixedShader(cDraw& draw, uint32_t shaderId, uint32_t technique) {
    markUsed();
    draw.setTechnique(shaderId, technique);
    draw.setBlendFactor(0x00FFFFFF);
    if (mpRasterizer) draw.setRasterizerState(mpRasterizer);
    applyAlphaBits(draw);
    applyParameters(draw);
    snapshotAnimatedBlocks(draw);
}

// Scene pass 11 uses technique 0, passes 12, 16 and 20 use technique 1, and in other passes
// nothing is recorded and the result is false. The pass is read from the context, so it must be
// set there beforehand.
bool Material::applyDepthState(cDraw& draw) {
    const uint32_t pass = draw.getScenePass();
    uint32_t technique;
    if (pass == 11)
        technique = 0;
    else if (pass == 12 || pass == 16 || pass == 20)
        technique = 1;
    else
        return false;
    draw.setStencilRef(0);
    applyFixedShader(draw, kDepthShaderId, technique);
    return true;
}

bool Material::applyOverlayState(cDraw& draw) {
    const uint32_t pass = draw.getScenePass();
    if (pass != 11 && pass != 12) return false;
    draw.setStencilRef(0);
    applyFixedShader(draw, kOverlayShaderId, 1);
    // Alpha test off with compare code 7; the reference and bit 19 from the material.
    const uint32_t bits = 7u << 3 | ((mState >> 14) & 0xFF) << 11 | ((mState >> 13) & 1) << 19;
    // Must follow applyFixedShader, which writes the material's own values into the same fields.
    draw.setDrawStateBits(1u << 20 | 0xFu << 3 | 0xFFu << 11 | 1u << 19, bits);
    return true;
}

// Techniques come in pairs, the second of each for `variant`: pass 12 gives 2, or 3 with the
// variant. The pass is an argument because beginMaterial sets the context's scene pass to 6 for
// mask drawing.
bool Material::applyMaskState(cDraw& draw, uint32_t pass, bool variant) {
    uint32_t technique;
    if (pass == 11)
        technique = 0;
    else if (pass == 12)
        technique = 2;
    else if (pass == 16 || pass == 20)
        technique = 4;
    else
        return false;
    if (pass == 11 || pass == 12) {
        const auto* settings = static_cast<const uint32_t*>(
            draw.fromRef(draw.getObjectSlot(kSlotMaskSettings).object));
        // Missing settings count as not hiding, so the material is still drawn.
        if ((mState & kStateMaskHidden) && settings && settings[0] != 0) return false;
    } else {
        const uint32_t light = draw.getObjectSlot(kSlotMaskLight).value;
        // The slot may carry the full id or just its 12-bit index; either one counts as a match.
        if (light != kMaskLightId && light != (kMaskLightId & 0xFFF)) return false;
    }
    applyFixedShader(draw, kMaskShaderId, technique + (variant ? 1 : 0));
    return true;
}

bool Material::applyStencilMaskState(cDraw& draw) {
    const uint32_t pass = draw.getScenePass();
    if (pass != 11 && pass != 12) return false;
    const auto* settings =
        static_cast<const float*>(draw.fromRef(draw.getObjectSlot(kSlotMaskSettings).object));
    if (!settings) return false;
    // Layout of the settings in floats: four values from 4, four low and high pairs from 8, and a
    // switch at 16.
    const float* values = settings + 4;
    const float* ranges = settings + 8;
    const float reference = float(getStencilRef()) / 255.0f;
    float on[4];
    bool any = false;
    for (uint32_t k = 0; k < 4; ++k) {
        // Both ends of a range are included. A stencil reference of 51 becomes 0.2, so a range of
        // 0.1 to 0.3 with a positive value turns its channel on. If no channel is on, nothing is
        // recorded.
        const bool lit =
            values[k] > 0.0f && reference >= ranges[2 * k] && reference <= ranges[2 * k + 1];
        on[k] = lit ? 1.0f : 0.0f;
        any |= lit;
    }
    if (!any) return false;
    auto* block = static_cast<float*>(draw.allocCommand(32));
    if (!block) return false;
    std::memcpy(block, on, sizeof on);
    std::memcpy(block + 4, values, 4 * sizeof(float));
    draw.setObjectSlot(kSlotStencilMask, draw.toRef(block), kSlotStencilMask);
    // Tests the raw bits, because this word is a flag kept among floats: a bit pattern of
    // 0x80000000 would compare equal to zero as a float.
    const bool second = std::bit_cast<uint32_t>(settings[16]) != 0;
    draw.setStencilRef(getStencilRef());
    applyFixedShader(draw, kStencilMaskShaderId, second ? 1 : 0);
    return true;
}

// Translucent drawing goes to pass 16 when the switch slot holds its own id, and otherwise to pass
// 12. So pass 11 at an alpha factor of 0.5 becomes 16 or 12, pass 16 falls back to 12 without the
// switch, and pass 20 is never changed.
uint32_t Material::translucentPassOf(const cDraw& draw, uint32_t pass) {
    const uint32_t held = draw.getObjectSlot(kSlotTranslucentSwitch).value;
    // By full id, or by index as the slot's own default carries it.
    const bool own = held == kTranslucentSwitchId || held == (kTranslucentSwitchId & 0xFFF);
    if ((pass == 11 || pass == 12) && draw.getAlphaFactor() < 1.0f) return own ? 16 : 12;
    if (pass == 16 && !own) return 12;
    return pass;
}

void Material::bindAmbientMask(cDraw& draw, uint32_t pass) {
    Texture* mask = nullptr;
    if (pass == 11 || pass == 12)
        if (const Scene* scene = draw.getScene()) mask = scene->getPassTarget(10, 0);
    // Set even when null, so that a mask bound for an earlier material does not carry over.
    draw.setAmbientMask(mask);
}

// Returns 1 when the material was applied and 0 when the draw should be skipped. The first
// matching branch wins if several kind bits are set. A nearly transparent base colour returns
// before the context is touched.
uint32_t Material::beginMaterial(cDraw& draw, uint32_t scenePass) {
    if (getBaseColor().w < 0.001f) return 0;
    const uint32_t pass = scenePass < 24 ? scenePass : getDefaultScenePass();
    const uint32_t kind = draw.getPassKind();
    // Must come before the branches, because the depth, overlay and stencil-mask methods read the
    // scene pass back from the context.
    draw.setScenePass(kind & 0x104 ? 6 : pass, false);
    bindAmbientMask(draw, pass);
    bool ok;
    if (kind & 0x813) {
        // Colour drawing: the scene's fog only for a material with its fog bit; without it mask
        // 0 matches no fog unit and the fog constants fall back to no fog.
        if (sScene* scene = sScene::getInstance())
            scene->applyFog(&draw, (mState & kStateFog) ? 1 : 0);
        ok = applyColorState(draw, 0);
        if ((mState & kStateAltBlend) && draw.getAlternativeBlendState()) {
            // Comes after applyColorState, which has just set the material's own blend state and
            // factor.
            draw.setBlendState(draw.getAlternativeBlendState());
            draw.setBlendFactor(draw.getAlternativeBlendFactor());
        }
        const uint32_t drawn = translucentPassOf(draw, pass);
        if (drawn != pass) draw.setScenePass(drawn, false);
    } else if (kind & 0x20)
        ok = applyOverlayState(draw);
    else if (kind & 0x1000)
        ok = applyStencilMaskState(draw);
    else if (kind & (0x8 | 0x200))
        ok = applyDepthState(draw);
    else if (kind & (0x4 | 0x100))
        ok = applyMaskState(draw, translucentPassOf(draw, pass), !(kind & 0x4));
    else
        ok = false;
    return ok ? 1 : 0;
}

Material* Material::clone() const {
    // Creates the object through the runtime type, so a derived material clones to its own class.
    auto* copy = static_cast<Material*>(getDTI()->newInstance());
    if (!copy) return nullptr;
    // Covers all the state bits except 22 and 25, which keep the new object's values.
    constexpr uint32_t kCopied = 0xFFu | 0x3FFFu << 8 | 3u << 23 | 31u << 26 | 1u << 31;
    copy->mState = (copy->mState & ~kCopied) | (mState & kCopied);
    copy->setID(getID());
    copy->mLayout = (copy->mLayout & ~kLayoutFlag) | (mLayout & kLayoutFlag);
    copy->mAnimationSpeed = mAnimationSpeed;
    copy->mpBlend = mpBlend;
    copy->mpRasterizer = mpRasterizer;
    copy->mpDepthStencil = mpDepthStencil;
    copy->mBlendId = mBlendId;
    copy->setAnimation(mpAnimation);
    if (mpEntries) {
        // Blocks go over as offsets into the data, which is copied whole.
        const uint32_t n = getEntryCount();
        auto* entries = new Entry[n];
        uint32_t dataBytes = 0;
        for (uint32_t i = 0; i < n; ++i) {
            entries[i] = mpEntries[i];
            if (entries[i].kind() == kEntryBlock) {
                // setParameters expects offsets and turns them back into pointers, this time into
                // the copy's data. The size passed on is where the furthest block ends: blocks of
                // 64 words at 0 and 8 words at 256 give 288 bytes.
                entries[i].offset = uintptr_t(reinterpret_cast<uint8_t*>(entries[i].data) -
                                              static_cast<uint8_t*>(mpData));
                dataBytes = std::max<uint32_t>(dataBytes,
                                               uint32_t(entries[i].offset + entries[i].words * 4));
            }
        }
        copy->setParameters(entries, n, mpData, dataBytes, false);
        delete[] entries;
        // The index holds entry numbers, so it can be taken over only if the copy has the same
        // number of entries. Copying it saves sorting again, which is why setParameters was told
        // not to build one.
        if (mpIndex && copy->getEntryCount() == n) {
            copy->mpIndex =
                static_cast<uint32_t*>(jxAllocateFor(DTI, 4 * std::max(n, 1u), DTI.getId()));
            if (copy->mpIndex) {
                std::memcpy(copy->mpIndex, mpIndex, 4 * n);
                std::copy(std::begin(mRunStart), std::end(mRunStart), copy->mRunStart);
                std::copy(std::begin(mRunCount), std::end(mRunCount), copy->mRunCount);
            }
        }
    }
    return copy;
}

// --- properties ---------------------------------------------------------------------------------

namespace {

// An accessor property over a getter and setter of a compound value.
template <class T, T (Material::*Get)() const, void (Material::*Set)(const T&)>
void addValueAccessor(JxPropertyList* list, Material* owner, const char* name, uint16_t type) {
    // The unary plus turns each lambda into a plain function pointer. Such a lambda can capture
    // nothing, which is why the getter and setter are template arguments.
    list->addAccessor(
        owner, name, type,
        +[](void* o, void* out) -> const void* {
            *static_cast<T*>(out) = (static_cast<Material*>(o)->*Get)();
            return out;
        },
        +[](void* o, const void* v) {
            (static_cast<Material*>(o)->*Set)(*static_cast<const T*>(v));
        },
        0x80);
}

}  // namespace

void Material::registerProperties(JxPropertyList* list) {
    Resource::registerProperties(list);
    if (JxProperty* group = list->addMarker("Common", kJxPropGroup)) group->mAttr = 6;
    addValueAccessor<JxVector4, &Material::getBaseColor, &Material::setBaseColor>(
        list, this, "BaseColor", kJxPropVector4);
    addValueAccessor<JxVector2, &Material::getUVOffset, &Material::setUVOffset>(
        list, this, "UVOffset", kJxPropFloat2);
    addValueAccessor<JxVector2, &Material::getUVScale, &Material::setUVScale>(list, this, "UVScale",
                                                                              kJxPropFloat2);
    list->addAccessor(
        this, "StencilRef", kJxPropU8,
        +[](void* o) { return uint8_t(static_cast<Material*>(o)->getStencilRef()); },
        +[](void* o, uint8_t v) { static_cast<Material*>(o)->setStencilRef(v); }, 0x80);
    list->addAccessor(
        this, "ID", kJxPropU32, +[](void* o) { return static_cast<Material*>(o)->getID(); },
        +[](void* o, uint32_t v) { static_cast<Material*>(o)->setID(v); }, 0x81);
    // Registered by address, so an edit through the list writes the member directly, whereas the
    // properties above go through their getters and setters.
    list->addVariable(this, "mAnimationSpeed", kJxPropF32, &mAnimationSpeed, 0);
}

}  // namespace nDraw
