/*
 * Packs render state descriptions into small word arrays, shares equal ones between callers, and
 * unpacks the words into device state calls. A constructor maps the engine codes, fills the words
 * and computes the key from them; acquireShared then looks that key up in a table kept per state
 * type and guarded by its own mutex. Releasing goes through the same table, so that closing an
 * object and unlisting it happen as one step. The apply functions need only the words, not the
 * object: they walk a field table whose word, shift and width must match what the constructor
 * packed.
 */
#include "engine/render/state_object.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "os/gpu/gpu_device.h"

namespace nDraw {

JX_DEFINE_ABSTRACT_CLASS(BlendState, Resource, 0);
JX_DEFINE_ABSTRACT_CLASS(DepthStencilState, Resource, 0);
JX_DEFINE_ABSTRACT_CLASS(RasterizerState, Resource, 0);
JX_DEFINE_ABSTRACT_CLASS(SamplerState, Resource, 0);

// ---- engine values -----------------------------------------------------------------------------

uint32_t blendFactorValue(uint32_t engine) {
    // The device values jump from 11 to 14, so this mapping needs a table where the others just
    // add one: code 10 gives 11, code 11 gives 14.
    static constexpr uint8_t kTable[13] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15};
    return engine < 13 ? kTable[engine] : 1;
}
uint32_t blendOpValue(uint32_t engine) { return engine <= 4 ? engine + 1 : 1; }
// Codes 0-7 become 1-8. The fallback is 8, not 1, so an unknown code lets the comparison pass.
uint32_t compareValue(uint32_t engine) { return engine <= 7 ? engine + 1 : 8; }
uint32_t stencilOpValue(uint32_t engine) { return engine <= 7 ? engine + 1 : 1; }
uint32_t textureAddressValue(uint32_t engine) { return engine <= 4 ? engine + 1 : 1; }

namespace {

// The width must stay below 32, because shifting a 32-bit one by 32 is undefined; fieldValue
// handles whole words itself.
constexpr uint32_t bits(uint32_t word, uint32_t shift, uint32_t width) {
    return (word >> shift) & ((1u << width) - 1u);
}
// Masks before shifting, so an oversized value loses its upper bits instead of spilling into the
// neighbouring field: a write mask of 0xF3 in 4 bits becomes 3.
constexpr uint32_t place(uint32_t value, uint32_t shift, uint32_t width) {
    return (value & ((1u << width) - 1u)) << shift;
}

// Float to an integer toward zero, NaN giving 0 and the result kept within `low`..`high`.
int32_t truncClamp(float value, int32_t low, int32_t high) {
    // Only NaN compares unequal to itself. It has to be caught first, as it would fail both range
    // tests and reach the cast.
    if (!(value == value)) return 0;
    // Both limits are tested before the cast, since converting a float that does not fit the
    // integer type is undefined. With limits 0 and 15, 3.7 gives 3 and 100.0 gives 15.
    if (value <= float(low)) return low;
    if (value >= float(high)) return high;
    return int32_t(value);
}

// ---- tables of shared state objects ------------------------------------------------------------

struct StateTable {
    // Guards the entries and also the moment when a listed object's last reference is closed. It
    // is not recursive, so no object of this type may be destroyed while it is held.
    std::mutex mutex;
    // Keyed by CRC, and a multimap because different words can have the same CRC. The pointers
    // hold no reference of their own, so an object must be unlisted before its memory goes.
    std::unordered_multimap<uint32_t, Resource*> entries;

    // Matches by address, not by words, so erasing an unlisted object leaves a listed twin with
    // the same key alone. The caller must hold the mutex.
    void erase(Resource* object, uint32_t crc) {
        auto range = entries.equal_range(crc);
        for (auto it = range.first; it != range.second; ++it) {
            if (it->second == object) {
                entries.erase(it);
                return;
            }
        }
    }
};

// Each state type gets its own table, so the static_cast from Resource in acquireShared always
// meets objects of the right type.
template <class T>
StateTable& tableOf() {
    static StateTable* table = new StateTable;  // outlives objects deleted at exit
    return *table;
}

// A full comparison behind the CRC match. For RasterizerState this reads copy 0 only, which is
// enough: copy 1 is copy 0 with the cull mode flipped, so equal first copies imply equal second
// ones.
template <class T>
bool sameWords(const T& a, const T& b) {
    return std::memcmp(a.getWords(), b.getWords(), sizeof(uint32_t) * T::kWordCount) == 0;
}

// Builds a candidate first, because the key and words exist only after the constructor has packed
// them, and then either lists it or drops it for an existing twin. The caller owns one reference
// in both cases. A shared object keeps the description of whoever created it, so getDesc() can
// differ from the request in the reserved word or in codes that pack alike.
template <class T, class Desc>
T* acquireShared(const Desc& desc) {
    T* fresh = new T(desc);
    if (fresh == nullptr) return nullptr;
    StateTable& table = tableOf<T>();
    std::unique_lock lock(table.mutex);
    auto range = table.entries.equal_range(fresh->getCRC());
    for (auto it = range.first; it != range.second; ++it) {
        T* existing = static_cast<T*>(it->second);
        // The words are compared first, so a mere key collision never touches the other object's
        // reference count. If the reference cannot be taken, the search goes on and may end in
        // listing the candidate.
        if (sameWords(*existing, *fresh) && existing->tryAddRef()) {
            // The lock must go before the delete: the candidate's destructor calls forgetShared,
            // which locks the same mutex and would otherwise deadlock.
            lock.unlock();
            delete fresh;
            return existing;
        }
    }
    // Still under the lock taken for the search, so two threads cannot both miss and list the same
    // words twice.
    table.entries.emplace(fresh->getCRC(), fresh);
    return fresh;
}

// Release of an object that may be listed: the last reference is closed with the destroyed
// mark under the table lock, so no lookup can revive it.
template <class T>
bool releaseShared(T* object) {
    StateTable& table = tableOf<T>();
    std::unique_lock lock(table.mutex);
    // True means this call ended the object's life, and the caller must then finish the release.
    // Otherwise one reference was dropped and the entry stays.
    if (object->markDestroyed(1) || object->decRef() == 0) {
        table.erase(object, object->getCRC());
        return true;
    }
    return false;
}

// Runs from the destructors, also for objects that were never listed, such as a dropped candidate
// or one built directly; for those the erase finds nothing.
template <class T>
void forgetShared(T* object) {
    StateTable& table = tableOf<T>();
    std::lock_guard lock(table.mutex);
    table.erase(object, object->getCRC());
}

}  // namespace

// ---- blend ---------------------------------------------------------------------------------------

BlendState::BlendState(const BlendStateDesc& desc) : mDesc(desc) {
    const uint32_t mode = desc.mode;
    uint32_t w0 = 0;
    // Fields are packed from bit 0 upward: enable, colour factors and operation, alpha factors and
    // operation, then the write mask of target 0, ending at bit 30. Codes are mapped before
    // packing, so source factor 4 is stored as 5 in bits 1-5.
    w0 |= place(bits(mode, 1, 1), 0, 1);
    w0 |= place(blendFactorValue(bits(mode, 9, 8)), 1, 5);
    w0 |= place(blendFactorValue(bits(mode, 17, 8)), 6, 5);
    // All seven operation bits are read before mapping, so a large code such as 8 falls back to
    // add rather than being cut down to a valid one.
    w0 |= place(blendOpValue(bits(mode, 25, 7)), 11, 3);
    w0 |= place(blendFactorValue(desc.srcAlpha), 14, 5);
    w0 |= place(blendFactorValue(desc.destAlpha), 19, 5);
    w0 |= place(blendOpValue(bits(desc.blendOpAlpha, 0, 7)), 24, 3);
    w0 |= place(desc.writeMask[0], 27, 4);
    uint32_t w1 = place(desc.writeMask[1], 0, 4) | place(desc.writeMask[2], 4, 4) |
                  place(desc.writeMask[3], 8, 4);
    mWords[0] = w0;
    mWords[1] = w1;
    // The key covers the packed words, not the description, so factor codes 0 and 13, which both
    // pack as 1, give the same key. It must come after the words are stored.
    computeCRC(mWords, sizeof(mWords));
}

BlendState::~BlendState() { forgetShared(this); }

BlendState* BlendState::acquire(const BlendStateDesc& desc) { return acquireShared<BlendState>(desc); }

void BlendState::release() {
    // The table lock has been dropped by now, which matters because the destructor takes it again.
    if (releaseShared(this)) finishRelease();
}

// ---- depth-stencil -------------------------------------------------------------------------------

DepthStencilState::DepthStencilState(const DepthStencilStateDesc& desc) : mDesc(desc) {
    const uint32_t d0 = desc.word0;
    const uint32_t d1 = desc.word1;
    const uint32_t frontFail = bits(d0, 23, 4), frontDepthFail = bits(d0, 27, 4);
    const uint32_t frontPass = bits(d1, 0, 4), frontFunc = bits(d1, 4, 4);
    const uint32_t backFail = bits(d1, 8, 4), backDepthFail = bits(d1, 12, 4);
    const uint32_t backPass = bits(d1, 16, 4), backFunc = bits(d1, 20, 4);
    // Compares the raw codes, not the mapped ones: 0 and 9 both pack as keep but still count as
    // different and set the flag.
    const bool twoSided = backFail != frontFail || backDepthFail != frontDepthFail ||
                          backPass != frontPass || backFunc != frontFunc;
    uint32_t w0 = 0;
    w0 |= place(bits(d0, 0, 1), 0, 1);
    w0 |= place(bits(d0, 1, 1), 1, 1);
    w0 |= place(compareValue(bits(d0, 2, 4)), 2, 4);
    w0 |= place(bits(d0, 6, 1), 6, 1);
    // This flag takes bit 7, which is why the two masks after it sit one bit higher than in the
    // description.
    w0 |= place(twoSided ? 1 : 0, 7, 1);
    w0 |= place(bits(d0, 7, 8), 8, 8);
    w0 |= place(bits(d0, 15, 8), 16, 8);
    w0 |= place(stencilOpValue(frontFail), 24, 4);
    w0 |= place(stencilOpValue(frontPass), 28, 4);
    // The depth-fail operation of the front faces goes here because the first word is full. The
    // back fields are packed even when they equal the front ones.
    uint32_t w1 = 0;
    w1 |= place(stencilOpValue(frontDepthFail), 0, 4);
    w1 |= place(compareValue(frontFunc), 4, 4);
    w1 |= place(stencilOpValue(backFail), 8, 4);
    w1 |= place(stencilOpValue(backPass), 12, 4);
    w1 |= place(stencilOpValue(backDepthFail), 16, 4);
    w1 |= place(compareValue(backFunc), 20, 4);
    mWords[0] = w0;
    mWords[1] = w1;
    computeCRC(mWords, sizeof(mWords));
}

DepthStencilState::~DepthStencilState() { forgetShared(this); }

DepthStencilState* DepthStencilState::acquire(const DepthStencilStateDesc& desc) {
    return acquireShared<DepthStencilState>(desc);
}

void DepthStencilState::release() {
    if (releaseShared(this)) finishRelease();
}

// ---- rasterizer ----------------------------------------------------------------------------------

RasterizerState::RasterizerState(const RasterizerStateDesc& desc) : mDesc(desc) {
    const uint32_t mode = desc.mode;
    const uint32_t fillMode = bits(mode, 0, 3);
    const uint32_t fill = fillMode == 0 ? 2u : 3u;  // wireframe, solid (and the default)
    const uint32_t cullMode = bits(mode, 3, 3);
    // Codes 0, 1 and 2 become 1, 2 and 3; higher codes fall back to 1, which culls nothing.
    const uint32_t cull = cullMode <= 2 ? cullMode + 1 : 1u;
    const bool counterClockwise = bits(mode, 6, 1) != 0;
    // Exchanges 2 and 3 and leaves 1 alone, so a state without culling has the same cull mode in
    // both copies.
    auto flipped = [](uint32_t c) { return c == 2 ? 3u : c == 3 ? 2u : c; };
    const uint32_t switches = bits(mode, 7, 4);
    // Scales by 2^-24 and keeps the float's bit pattern, since device states are set as integers.
    // A bias of 16 becomes 2^-20.
    const uint32_t bias = gpu::floatBits(std::ldexp(float(desc.depthBias), -24));
    uint32_t slope;
    std::memcpy(&slope, &desc.slopeScaledDepthBias, 4);
    for (uint32_t copy = 0; copy < 2; ++copy) {
        // Exactly one copy is swapped: copy 0 for counter-clockwise front faces, copy 1 otherwise.
        // Culling back faces starts as 3, so counter-clockwise gives 2 in copy 0 and 3 in copy 1.
        const bool swap = (copy == 0) == counterClockwise;
        mWords[copy][0] = fill | ((swap ? flipped(cull) : cull) << 8) | (switches << 16);
        mWords[copy][1] = bias;
        mWords[copy][2] = slope;
    }
    // Keyed on copy 1 alone, which determines copy 0 as well. Culling back with counter-clockwise
    // fronts therefore shares an object with culling front with clockwise ones.
    computeCRC(mWords[1], sizeof(mWords[1]));
}

RasterizerState::~RasterizerState() { forgetShared(this); }

RasterizerState* RasterizerState::acquire(const RasterizerStateDesc& desc) {
    return acquireShared<RasterizerState>(desc);
}

void RasterizerState::release() {
    if (releaseShared(this)) finishRelease();
}

// ---- sampler ---------------------------------------------------------------------------------------

SamplerState::SamplerState(const SamplerStateDesc& desc) : mDesc(desc) {
    // Magnification, minification, mip filter of filters 0-8 (and 9-17).
    static constexpr uint8_t kFilters[9][3] = {{1, 1, 1}, {1, 1, 2}, {2, 1, 1}, {2, 1, 2}, {1, 2, 1},
                                               {1, 2, 2}, {2, 2, 1}, {2, 2, 2}, {2, 3, 2}};
    const uint32_t mode = desc.mode;
    uint32_t w0 = 0;
    w0 |= place(textureAddressValue(bits(mode, 8, 3)), 0, 3);
    w0 |= place(textureAddressValue(bits(mode, 11, 3)), 3, 3);
    w0 |= place(textureAddressValue(bits(mode, 14, 3)), 6, 3);
    const uint32_t filter = bits(mode, 0, 8);
    // Filters 9-17 repeat the rows of 0-8, so 17 uses row 8. Anything above 17 leaves the three
    // filter fields zero.
    if (filter <= 17) {
        const uint8_t* f = kFilters[filter % 9];
        w0 |= place(f[0], 9, 4) | place(f[1], 13, 4) | place(f[2], 17, 4);
    }
    w0 |= place(bits(mode, 17, 5), 21, 5);
    w0 |= place(uint32_t(truncClamp(desc.maxMipLevel, 0, 15)), 26, 4);
    uint32_t colour = 0;
    static constexpr uint32_t kShift[4] = {16, 8, 0, 24};  // red, green, blue, alpha
    for (uint32_t i = 0; i < 4; ++i) {
        const float c = desc.borderColor[i];
        // NaN becomes 0 and other values are held to 0-1 before scaling, so a channel never
        // exceeds its 8 bits. The later cast truncates: 0.5 gives 127.5 and is stored as 127.
        const float scaled = (c == c) ? std::fmin(std::fmax(c, 0.0f), 1.0f) * 255.0f : 0.0f;
        colour |= uint32_t(scaled) << kShift[i];
    }
    mWords[0] = w0;
    mWords[1] = colour;
    mWords[2] = desc.mipLodBias;
    computeCRC(mWords, sizeof(mWords));
}

SamplerState::~SamplerState() { forgetShared(this); }

SamplerState* SamplerState::acquire(const SamplerStateDesc& desc) {
    return acquireShared<SamplerState>(desc);
}

void SamplerState::release() {
    if (releaseShared(this)) finishRelease();
}

// ---- applying packed words -------------------------------------------------------------------------

namespace {

// Ties one device state to its place in the packed words. The state number is a plain integer so
// that render and sampler states can share applyFields; the callers cast it back.
struct StateField {
    uint32_t state;  // render or sampler state number
    uint8_t word;
    uint8_t shift;
    uint8_t width;  // 32: the whole word
};

using gpu::RenderState;
using gpu::SamplerStateType;
constexpr uint32_t rs(RenderState s) { return uint32_t(s); }
constexpr uint32_t ss(SamplerStateType s) { return uint32_t(s); }

// In the order playback sets them.
constexpr StateField kBlendFields[] = {
    {rs(RenderState::AlphaBlendEnable), 0, 0, 1},  {rs(RenderState::BlendOp), 0, 11, 3},
    {rs(RenderState::BlendOpAlpha), 0, 24, 3},     {rs(RenderState::SrcBlend), 0, 1, 5},
    {rs(RenderState::DestBlend), 0, 6, 5},         {rs(RenderState::SrcBlendAlpha), 0, 14, 5},
    {rs(RenderState::DestBlendAlpha), 0, 19, 5},   {rs(RenderState::ColorWriteEnable), 0, 27, 4},
    {rs(RenderState::ColorWriteEnable1), 1, 0, 4}, {rs(RenderState::ColorWriteEnable2), 1, 4, 4},
    {rs(RenderState::ColorWriteEnable3), 1, 8, 4},
};
// The packed order differs from the order here: depth-fail operations come from word 1, and the
// back pass field lies below the back depth-fail field.
constexpr StateField kDepthStencilFields[] = {
    {rs(RenderState::ZEnable), 0, 0, 1},           {rs(RenderState::ZWriteEnable), 0, 1, 1},
    {rs(RenderState::ZFunc), 0, 2, 4},             {rs(RenderState::StencilEnable), 0, 6, 1},
    {rs(RenderState::StencilMask), 0, 8, 8},       {rs(RenderState::StencilWriteMask), 0, 16, 8},
    {rs(RenderState::StencilFail), 0, 24, 4},      {rs(RenderState::StencilZFail), 1, 0, 4},
    {rs(RenderState::StencilPass), 0, 28, 4},      {rs(RenderState::StencilFunc), 1, 4, 4},
    {rs(RenderState::TwoSidedStencilMode), 0, 7, 1}, {rs(RenderState::CcwStencilFail), 1, 8, 4},
    {rs(RenderState::CcwStencilZFail), 1, 16, 4},  {rs(RenderState::CcwStencilPass), 1, 12, 4},
    {rs(RenderState::CcwStencilFunc), 1, 20, 4},
};
// Words 1 and 2 carry float bit patterns and are passed whole. Bits 16-19 of word 0 are the four
// switches in the order clipping, scissor, multisample, antialiased lines.
constexpr StateField kRasterizerFields[] = {
    {rs(RenderState::CullMode), 0, 8, 8},
    {rs(RenderState::FillMode), 0, 0, 8},
    {rs(RenderState::ScissorTestEnable), 0, 17, 1},
    {rs(RenderState::MultisampleAntialias), 0, 18, 1},
    {rs(RenderState::Clipping), 0, 16, 1},
    {rs(RenderState::AntialiasedLineEnable), 0, 19, 1},
    {rs(RenderState::SlopeScaleDepthBias), 2, 0, 32},
    {rs(RenderState::DepthBias), 1, 0, 32},
};
constexpr StateField kSamplerFields[] = {
    {ss(SamplerStateType::AddressU), 0, 0, 3},      {ss(SamplerStateType::AddressV), 0, 3, 3},
    {ss(SamplerStateType::AddressW), 0, 6, 3},      {ss(SamplerStateType::BorderColor), 1, 0, 32},
    {ss(SamplerStateType::MagFilter), 0, 9, 4},     {ss(SamplerStateType::MinFilter), 0, 13, 4},
    {ss(SamplerStateType::MipFilter), 0, 17, 4},    {ss(SamplerStateType::MaxAnisotropy), 0, 21, 5},
    {ss(SamplerStateType::MaxMipLevel), 0, 26, 4},  {ss(SamplerStateType::MipMapLodBias), 2, 0, 32},
};

// A 32-bit field skips the mask, whose shift would be undefined at that width.
uint32_t fieldValue(const StateField& f, const uint32_t* words) {
    const uint32_t word = words[f.word];
    return f.width >= 32 ? word : bits(word, f.shift, f.width);
}

// Compares field by field rather than word by word, so one changed bit costs one device call. The
// previous words must describe what the device holds now, because states skipped here keep their
// present device value.
template <class Set, size_t N>
uint32_t applyFields(const StateField (&fields)[N], const uint32_t* words, const uint32_t* previous,
                     Set set) {
    uint32_t count = 0;
    for (const StateField& f : fields) {
        const uint32_t value = fieldValue(f, words);
        if (previous != nullptr && fieldValue(f, previous) == value) continue;
        set(f.state, value);
        ++count;
    }
    return count;
}

}  // namespace

uint32_t applyBlendState(gpu::Device& device, const uint32_t* words, const uint32_t* previous) {
    return applyFields(kBlendFields, words, previous,
                       [&](uint32_t s, uint32_t v) { device.setRenderState(RenderState(s), v); });
}

uint32_t applyDepthStencilState(gpu::Device& device, const uint32_t* words, const uint32_t* previous) {
    return applyFields(kDepthStencilFields, words, previous,
                       [&](uint32_t s, uint32_t v) { device.setRenderState(RenderState(s), v); });
}

// The caller chooses the winding by passing the words of copy 0 or copy 1; both use the same
// layout.
uint32_t applyRasterizerState(gpu::Device& device, const uint32_t* words, const uint32_t* previous) {
    return applyFields(kRasterizerFields, words, previous,
                       [&](uint32_t s, uint32_t v) { device.setRenderState(RenderState(s), v); });
}

uint32_t applySamplerState(gpu::Device& device, uint32_t sampler, const uint32_t* words,
                           const uint32_t* previous) {
    return applyFields(kSamplerFields, words, previous, [&](uint32_t s, uint32_t v) {
        device.setSamplerState(sampler, SamplerStateType(s), v);
    });
}

}  // namespace nDraw
