// Shader and state selection of the primitive system: turns the flag words of a run's first
// tag into technique, object slots, textures, vertex layout, alpha test, blend, depth-stencil
// and rasterizer state, and per-primitive constant blocks from the tag's state record.
//
// Every setter compares before it writes, so consecutive runs with equal flags record nothing
// new. State-record data that a flag asks for but that is missing reads as zeros.
#include <cmath>
#include <cstring>

#include "engine/render/primitive_system.h"
#include "engine/render/render_system.h"
#include "engine/render/state_object.h"
#include "engine/render/texture.h"
#include "engine/render/texture_resource.h"

namespace {

// Turns a pair of flag words into the slot defaults, textures, constant blocks and state objects
// the context draws with. selectShader first reduces word1 to one shader kind, then works through
// groups of slots, writing either an alternative or the slot's own entry so a previous run's
// choice does not linger; some later steps replace earlier ones, so their order matters. Midway it
// calls setPrimitiveConstants, which uses the StateCache to carry data references from run to run.
// setBlendState and setDepthState read the same flags independently, asking the link for a state
// object before falling back to a built-in one.
constexpr bool bit(uint32_t word, uint32_t n) { return (word >> n) & 1u; }

// Makes entry `from` the default of slot `index`. Passing the slot's own number as `from` puts it
// back, which is how the conditional calls below switch a feature off.
void slot(cDraw& context, uint32_t index, uint32_t from) { context.setSlotDefault(index, from); }
void own(cDraw& context, uint32_t index) { context.setSlotDefault(index, index); }

constexpr uint32_t kTechnique = 0xDEA6DA8B;
constexpr uint32_t kTechniqueVariant = 0xD2659A8C;
constexpr uint32_t kFallbackTechnique = 0x53E9BA6E;

// Lighting variant of blend modes 0-16 (the alternate set repeats them).
constexpr uint8_t kLightingByMode[17] = {2, 1, 3, 3, 3, 2, 2, 3, 3, 3, 1, 1, 3, 3, 3, 3, 1};

}  // namespace

// The order of the tests is the priority: the first matching flag decides the kind and hides later
// ones. For example, bits 0 and 21 together give 12, bit 0 with bit 24 gives 10, and bits 0 and 9
// give 3, where selectShader picks bit 9 up again by itself.
uint32_t sPrimitive::shaderKind(uint32_t w1, bool parallax) {
    if (bit(w1, 19)) return 7;
    if (bit(w1, 5) || bit(w1, 31)) return 1;
    // Bit 11 ends the search even with parallax disabled: the result is then kind 0, whatever
    // lower-priority bits are set.
    if (bit(w1, 11)) return parallax ? 5 : 0;
    if (bit(w1, 0) && bit(w1, 21)) return 12;
    if (bit(w1, 0)) return bit(w1, 24) ? 10 : bit(w1, 25) ? 11 : 3;
    if (bit(w1, 21)) return 9;
    if (bit(w1, 10)) return 4;
    if (bit(w1, 20)) return 8;
    if (bit(w1, 9)) return 2;
    return 0;
}

namespace {

// Under sRGB output the renderer's working targets (textures of the sRGB-flagged formats) hold
// linear colour; primitive colours, authored as sRGB values, are decoded for them.
constexpr uint32_t kSlotInput = 2522;
constexpr uint32_t kInputLinear = 2523;

// True only when the renderer exists, is in sRGB mode, and colour target 0 has a texture of an
// sRGB-flagged format. A missing renderer, target or texture counts as no, so the input slot keeps
// its own entry.
bool holdsLinearColour(const cDraw& context) {
    const sRender* render = sRender::getInstance();
    const nDraw::RenderTargetView* view = context.getColourTarget(0);
    const nDraw::Texture* texture = view ? view->getTexture() : nullptr;
    return render && render->isSrgbMode() && texture && texture->isSRGB();
}

nDraw::Texture* drawTextureOf(void* resource) {
    return resource ? static_cast<rTexture*>(resource)->getTexture() : nullptr;
}

// The data a state-record slot names, or null.
const uint32_t* slotData(const cDraw& context, uint32_t ref) {
    return static_cast<const uint32_t*>(context.fromRef(ref));
}

}  // namespace

// Returns the lighting variant, 0 to 3. The cache has to live across the runs that share the
// context, because setPrimitiveConstants writes only those blocks whose reference differs from the
// cached one.
uint32_t sPrimitive::selectShader(cDraw& context, const FlagPair& flags, StateCache& cache,
                                  uint32_t stateRecord) {
    const uint32_t w0 = flags.word0;
    const uint32_t w1 = flags.word1;
    // Bit 3 of word0, tested separately below, is part of this number. Kinds 9, 10, 11 and 13
    // therefore take the technique variant and lighting variant 0, while 17 (binary 10001) and 18
    // (10010) have the bit clear and take the plain technique with argument 1.
    const uint32_t k = w0 & 31;

    // 1. Technique.
    if (bit(w0, 3)) context.setTechnique(kTechniqueVariant, 0);
    else context.setTechnique(kTechnique, k == 17 || k == 18 ? 1 : 0);
    context.setFallbackTechnique(kFallbackTechnique);

    // 2. Shader kind and its functions.
    const uint32_t s = shaderKind(w1, mParallaxEnable);
    // Shared by kind 2 and by the lit kinds that also carry bit 9.
    const auto kind2Slots = [&context]() {
        slot(context, 2160, 2161);
        own(context, 2166);
        slot(context, 2162, 2163);
    };
    if (s == 2) {
        kind2Slots();
    } else if (s == 4) {
        slot(context, 2160, 2161);
        slot(context, 2166, 2167);
        slot(context, 2162, 2165);
    } else if (s == 8) {
        slot(context, 2160, 2161);
        own(context, 2166);
        slot(context, 2162, 2164);
    } else {
        own(context, 2160);
        own(context, 2166);
        own(context, 2162);
    }
    if (s == 5) {
        slot(context, 2177, 2178);
        slot(context, 2188, 2189);
        slot(context, 2190, 2191);
    } else {
        own(context, 2177);
        own(context, 2188);
        own(context, 2190);
    }
    const bool lit = s == 3 || s == 9 || s == 10 || s == 11 || s == 12;
    // Bits 0 and 21 outrank bit 9 in shaderKind, so its slots are applied here on top of the lit
    // kind. This has to follow the branch above, which has just put 2160, 2166 and 2162 back to
    // their own entries. Kind 12 ignores the bit.
    if ((s == 3 || s == 9 || s == 10 || s == 11) && bit(w1, 9)) kind2Slots();
    if (lit) {
        own(context, 1914);
        slot(context, 1916, 1917);
        // This choice assumes the run has a texture 0. Without one, step 6 replaces it: kind 3
        // gets 1923 here and 1924 there.
        const uint32_t from1920 = s == 3 ? 1923 : s == 10 ? 1925 : s == 11 ? 1926 : s == 9 ? 1921 : 1929;
        slot(context, 1920, from1920);
        slot(context, 1911, s == 12 ? 1911 : 1912);
    } else {
        slot(context, 1914, 1915);
        own(context, 1916);
        own(context, 1920);
        slot(context, 1911, 1912);
    }
    slot(context, 2223, bit(w1, 31) ? 2224 : 2223);

    // 3. Lighting variant.
    uint32_t variant;
    // These flags win over lighting and blend mode alike, so even a lit kind gets variant 0.
    if (bit(w0, 3) || bit(w1, 12)) {
        variant = 0;
    } else if (lit) {
        variant = 2;
    } else {
        // The field is eleven bits wide, so it can exceed the table; such a mode counts as mode 1,
        // whose entry is variant 1. The modulo folds the alternate set onto the basic one to stay
        // inside the table.
        uint32_t mode = (w0 >> 5) & 0x7FF;
        if (mode >= cBlendState::kModeCount) mode = 1;
        variant = kLightingByMode[mode % cBlendState::kAlternateOffset];
    }
    if (variant == 1) {
        slot(context, 2168, 2169);
        slot(context, 2172, 2173);
    } else {
        // Variant 0 leaves slot 2168 on its own entry.
        slot(context, 2168, variant == 2 ? 2170 : variant == 3 ? 2171 : 2168);
        own(context, 2172);
    }

    // 4.
    slot(context, 2158, bit(w1, 8) ? 2159 : 2158);

    // 5. Constant blocks of the state record.
    setPrimitiveConstants(context, flags, cache, stateRecord);

    // 6. Textures of the texture set.
    const uint32_t handle = (w0 >> 16) & 0x3FF;
    // Without a manager or a record the flags stay 0. Each use of `record` below is guarded by one
    // of those flags, so none of them is reached with a null record.
    const PrimTextureHandle* record = mpTextureManager ? mpTextureManager->getRecord(handle) : nullptr;
    const uint32_t tf = record ? record->flags : 0;
    bool t0 = false;
    // The flag tells what the untyped pointer in textures[0] is: bit 0 a texture resource, bit 1
    // the drawable texture itself. The cast must match it, and bit 0 wins if both are set.
    if (bit(tf, 0)) {
        auto* resource = static_cast<rTexture*>(record->textures[0]);
        context.setTextureSlot(790, drawTextureOf(resource), 0x0AF34000);
        if (float* b = context.newConstantBlock(651, 4)) {
            b[0] = resource ? resource->getInvWidth() : 0.0f;
            b[1] = resource ? resource->getInvHeight() : 0.0f;
        }
        // Set by the flag rather than by the pointer: a null texture still selects the textured
        // slots and gets a zero inverse size.
        t0 = true;
    } else if (bit(tf, 1)) {
        auto* texture = static_cast<nDraw::Texture*>(record->textures[0]);
        context.setTextureSlot(790, texture, 0x0AF34000);
        if (float* b = context.newConstantBlock(651, 4)) {
            const uint32_t w = texture ? texture->getWidth() : 0;
            const uint32_t h = texture ? texture->getHeight() : 0;
            // A missing or zero-sized texture gives 0 instead of a division by zero; a width of
            // 256 gives 1/256.
            b[0] = w ? 1.0f / float(w) : 0.0f;
            b[1] = h ? 1.0f / float(h) : 0.0f;
        }
        t0 = true;
    }
    const bool t1 = bit(tf, 2);
    const bool t2 = bit(tf, 3);
    // The fourth texture counts only beside a texture 0 held as a resource; bit 4 with bit 1 alone
    // does not enable it.
    const bool t3 = bit(tf, 0) && bit(tf, 4);
    if (t1) context.setTextureSlot(903, drawTextureOf(record->textures[1]), 0x9210A000);
    if (t2) context.setTextureSlot(904, drawTextureOf(record->textures[2]), 0xA9E1D000);
    if (t3) context.setTextureSlot(906, drawTextureOf(record->textures[3]), 0x72798000);
    const bool f = s == 5;
    const bool b = bit(w1, 2);
    if (t0) {
        slot(context, 1892, b ? 1894 : 1896);
    } else {
        // Overrides the 1920 and 1911 choices of step 2 for lit kinds that have no texture 0, so
        // it must stay after them.
        if (s == 3 || s == 9 || s == 10 || s == 11) {
            slot(context, 1920, s == 3 ? 1924 : s == 9 ? 1922 : s == 10 ? 1927 : 1928);
            slot(context, 1911, 1913);
        } else if (s == 12) {
            slot(context, 1920, 1930);
        }
        slot(context, 1892, 1893);
    }
    if (t1) {
        if (k >= 2 && k <= 4) {
            slot(context, 2179, k == 2 ? 2182 : k == 3 ? 2180 : 2181);
            slot(context, 2184, 2185);
        } else {
            own(context, 2179);
            own(context, 2184);
        }
        if (f) {
            // Replaces the 1892 entry picked from texture 0 just above, since kind 5 has entries
            // of its own when texture 1 is present.
            slot(context, 1892, b ? 1895 : 1897);
            slot(context, 1936, 1938);
        } else {
            slot(context, 1936, 1937);
        }
    } else {
        own(context, 2179);
        own(context, 2184);
        slot(context, 1936, t2 ? 1939 : 1936);
    }
    if (t2) {
        // Texture 2 needs this entry for each shader kind, not only for kind 5, which already
        // chose it in step 2.
        slot(context, 2177, 2178);
        slot(context, 1933, f ? 1935 : 1934);
        slot(context, 1918, 1919);
        slot(context, 2192, 2193);
    } else {
        if (!f && !t1) own(context, 2177);
        own(context, 1933);
        own(context, 2192);
        own(context, 1918);
    }
    if (!t3) own(context, 1898);
    else if (f) slot(context, 1898, b ? 1900 : 1902);
    else slot(context, 1898, b ? 1899 : 1901);
    slot(context, kSlotInput, holdsLinearColour(context) ? kInputLinear : kSlotInput);

    // 7.
    slot(context, 1931, bit(w1, 18) ? 1932 : 1931);
    slot(context, 2194, bit(w1, 26) ? 2195 : 2194);

    // 8. Vertex layout and the slots of the primitive kind.
    const bool b22 = bit(w1, 22);
    // Zero means the kind names no layout; the context then keeps the vertex layout it had.
    uint32_t layout = 0;
    // Kinds 1 to 4, 17 and 18 configure slots 2148 and 2152, while kinds 9, 10, 11 and 13, those
    // with bit 3 set, configure 2220 and 2216 instead.
    switch (k) {
    case 1:
    case 3:
        own(context, 2148);
        own(context, 2152);
        own(context, 1942);
        // Kind 3, the adhesion faces and cloth grids, carries normal and tangent bytes: a layout
        // of its own, and another for the lit shader kinds, whose program shades by the normal.
        layout = k == 3 ? (lit ? kLitFaceLayoutId : kAdhesionLayoutId) : 0x814BA047;
        break;
    case 2:
        slot(context, 2148, b22 ? 2150 : 2149);
        slot(context, 2152, 2155);
        own(context, 1942);
        layout = b22 ? kPatternRibbonLayoutId : 0x55CE2046;
        break;
    case 4:
        slot(context, 2148, 2150);
        slot(context, 2152, b22 ? 2153 : 2154);
        slot(context, 1942, 1943);
        layout = b22 ? 0xCCC74044 : 0x28185045;
        break;
    case 9:
    case 11:
        own(context, 1942);
        own(context, 2220);
        own(context, 2216);
        layout = 0x814BA047;
        break;
    case 10:
        own(context, 1942);
        slot(context, 2220, b22 ? 2222 : 2221);
        slot(context, 2216, 2217);
        layout = 0x55CE2046;
        break;
    case 13:
        slot(context, 1942, 1943);
        slot(context, 2220, 2222);
        slot(context, 2216, bit(w1, 31) ? 2219 : 2218);
        layout = 0xCCC74044;
        break;
    case 17:
    case 18:
        slot(context, 2148, 2150);
        slot(context, 2152, k == 17 ? 2156 : 2157);
        slot(context, 1942, 1943);
        slot(context, 2196, 2197);
        slot(context, 2198, 2199);
        layout = k == 17 ? 0x64435042 : 0xED029043;
        break;
    default:
        break;
    }
    if (layout) context.setVertexLayoutId(0, layout);

    // 9. Alpha test: draw-state bits 3-10 comparison, 11-18 reference, 19 hardware, 20 on.
    uint32_t alpha;
    // A clip value of 0.5 scales to 127.5 and is cut to reference 127, giving the word 0x1BF820
    // with comparison 4 (greater). Zero or a negative value leaves bit 20 clear and uses
    // comparison 7.
    if (mPrimAlphaClip > 0.0f) {
        const float scaled = mPrimAlphaClip * 255.0f;
        // The limit keeps the conversion to an integer in range; a huge clip value becomes
        // reference 255.
        const uint32_t reference = scaled < 1.0e9f ? uint32_t(int64_t(scaled)) & 0xFF : 0xFF;
        alpha = (1u << 20) | (1u << 19) | (reference << 11) | (4u << 3);
    } else {
        alpha = (1u << 19) | (7u << 3);
    }
    // The mask covers bits 3 to 20 exactly, so the other draw-state bits survive.
    context.setDrawStateBits(0x1FFFF8u, alpha);
    return variant;
}

// Works in two passes: the first finds which of the record's eight references are both wanted by
// the flags and different from the cache, the second writes the blocks for those. References are
// compared, not contents, so data changed in place under the same reference is not uploaded again.
// With no record nothing is written, but the slot choices at the end still read the cached
// references.
void sPrimitive::setPrimitiveConstants(cDraw& context, const FlagPair& flags, StateCache& cache,
                                       uint32_t stateRecord) {
    const uint32_t w1 = flags.word1;
    const uint32_t k = flags.word0 & 31;
    // The position in this array is also the index into the record, the cache and the switch
    // below, so all four must keep the same order.
    const bool conditions[8] = {bit(w1, 7),  bit(w1, 5),  bit(w1, 16), bit(w1, 19),
                                bit(w1, 23), k == 17 || k == 18,
                                bit(w1, 29) || bit(w1, 30), bit(w1, 31)};
    const uint32_t* record = slotData(context, stateRecord);
    bool changed[8] = {};
    if (record) {
        for (uint32_t i = 0; i < 8; ++i) {
            // A group whose flag is off is not cached either; when the flag returns, the
            // comparison is with the reference last used.
            if (!conditions[i] || cache.slots[i] == record[i]) continue;
            cache.slots[i] = record[i];
            changed[i] = true;
        }
    }
    for (uint32_t i = 0; i < 8; ++i) {
        if (!changed[i]) continue;
        const uint32_t* data = slotData(context, cache.slots[i]);
        const auto word = [data](uint32_t n) { return data ? data[n] : 0u; };
        const auto real = [data](uint32_t n) {
            float v = 0.0f;
            if (data) std::memcpy(&v, data + n, 4);
            return v;
        };
        const auto copy = [&](float* b, uint32_t at, uint32_t n) {
            if (data) std::memcpy(b + at, data + n, 4);
        };
        switch (i) {
        case 0:
            // Lights are left as they are when the data is missing, rather than applied around a
            // zero centre.
            if (data) {
                const float centre[3] = {real(0), real(1), real(2)};
                mpLink->applyLights(context, real(3), centre);
            }
            break;
        case 1:
            if (float* b = context.newConstantBlock(657, 4))
                for (uint32_t n = 0; n < 4; ++n) copy(b, n, n);
            break;
        case 2:
            if (float* b = context.newConstantBlock(654, 4)) {
                for (uint32_t n = 0; n < 3; ++n) copy(b, n, n);
                if (data) b[3] = 16.0f;
            }
            break;
        case 3:
            if (float* b = context.newConstantBlock(655, 4))
                for (uint32_t n = 0; n < 4; ++n) copy(b, n, n);
            break;
        case 4:
            if (float* b = context.newConstantBlock(656, 8)) {
                // Words 8 and 9 fill the fourth float of each row in place of words 3 and 7. Word
                // 10 is not copied: its low four bits choose slot 2174 further down.
                static constexpr uint32_t kWords[8] = {0, 1, 2, 8, 4, 5, 6, 9};
                for (uint32_t n = 0; n < 8; ++n) copy(b, n, kWords[n]);
            }
            break;
        case 5:
            if (float* b = context.newConstantBlock(660, 28)) {
                for (uint32_t n = 0; n < 3; ++n) copy(b, n, n);
                copy(b, 4, 3);
                copy(b, 5, 4);
                for (uint32_t n = 0; n < 4; ++n) {
                    // Unpacks one byte per float from the low byte up: 0x80FF0033 becomes 0.2, 0,
                    // 1 and about 0.502.
                    b[8 + n] = float((word(5) >> (8 * n)) & 0xFF) / 255.0f;
                    b[12 + n] = float((word(6) >> (8 * n)) & 0xFF) / 255.0f;
                }
                for (uint32_t n = 0; n < 12; ++n) copy(b, 16 + n, 8 + n);
            }
            break;
        case 6:
            if (float* b = context.newConstantBlock(658, 8)) {
                // The two triples change places: words 3 to 5 become floats 0 to 2, and words 0 to
                // 2 become floats 4 to 6.
                for (uint32_t n = 0; n < 3; ++n) {
                    copy(b, n, 3 + n);
                    copy(b, 4 + n, n);
                }
            }
            break;
        case 7:
            if (float* b = context.newConstantBlock(659, 8)) {
                // This group has defaults of its own for missing data instead of all zeros.
                static constexpr float kNone[8] = {0, 0, 0, 0, 1.0f, 0, 1.0f, 1.0f};
                if (data) std::memcpy(b, data, 32);
                else std::memcpy(b, kNone, 32);
            }
            break;
        }
    }

    if (!bit(w1, 5) && !bit(w1, 31)) {
        own(context, 1905);
        own(context, 1909);
    } else {
        slot(context, 1903, bit(w1, 5) ? 1903 : 1904);
        if (mOcclusionVTF) {
            slot(context, 1905, 1906);
            own(context, 1909);
        } else {
            slot(context, 1905, 1908);
            slot(context, 1909, 1910);
        }
    }
    slot(context, 2186, bit(w1, 19) ? 2187 : 2186);
    uint32_t from2174 = 2174;
    if (bit(w1, 23)) {
        // Read through the cache rather than from `changed`, so a run that repeats the previous
        // reference still gets the right entry. Missing data or a mode other than 1 and 2 leaves
        // the slot on its own entry.
        const uint32_t* data = slotData(context, cache.slots[4]);
        const uint32_t mode = data ? data[10] & 0xF : 0;
        from2174 = mode == 1 ? 2175 : mode == 2 ? 2176 : 2174;
    }
    slot(context, 2174, from2174);
    uint32_t from1960 = 1960;
    if (bit(w1, 29) || bit(w1, 30)) {
        const uint32_t* data = slotData(context, cache.slots[6]);
        const int32_t v = data ? int32_t(data[2]) : 0;
        // Bit 29 wins if both bits are set. With bit 30 alone, a value of -1 gives 1965, 0 gives
        // 1964 and 3 gives 1966.
        const uint32_t base = bit(w1, 29) ? 1961 : 1964;  // zero, negative, positive follow
        from1960 = v > 0 ? base + 2 : v < 0 ? base + 1 : base;
    }
    slot(context, 1960, from1960);
}

namespace {

// The link's object for the table's index takes precedence; the built-in state stands in when the
// link returns null.
void bindBlend(cDraw& context, const sPrimitive& system, uint32_t mode) {
    const uint32_t index = system.getBlendTable().getSlot(mode);
    const nDraw::BlendState* state = system.getLink().getBlendState(context, index);
    if (!state) state = system.getBuiltInBlendState(index);
    context.setBlendState(state);
    context.setBlendFactor(0x00FFFFFF);
}

}  // namespace

void sPrimitive::setBlendState(cDraw& context, const FlagPair& flags) {
    uint32_t mode = (flags.word0 >> 5) & 0x7FF;
    const uint32_t tagFlags = context.getState().core[cDraw::kViewBytes] >> 16;
    // Either the context's tag flag or the run's own bit moves the mode to the alternate set;
    // having both adds the offset once.
    if (bit(tagFlags, 1) || bit(flags.word1, 6)) mode += cBlendState::kAlternateOffset;
    // Tested after the offset is added, so modes 14 and 15 of the basic set match but their
    // alternate counterparts do not.
    slot(context, 1944, mode == 14 || mode == 15 ? 1945 : 1944);
    bindBlend(context, *this, mode);
}

// Binds the blend mode of a bare header through the global instance, without considering the
// alternate set or slot 1944. It does nothing while there is no instance or when the header is
// null.
void sPrimitive::applyBlendMode(cDraw& context, const uint32_t* header) {
    if (!mpInstance || !header) return;
    bindBlend(context, *mpInstance, (header[0] >> 5) & 0x7FF);
}

void sPrimitive::setDepthState(cDraw& context, const FlagPair& flags) {
    const bool b3 = bit(flags.word1, 3);
    const bool b4 = bit(flags.word1, 4);
    // Bits 3 and 4 select one of four objects: both give 422, bit 3 alone 418, bit 4 alone 419,
    // neither 421.
    const uint32_t depthSlot = b3 && b4 ? 422 : b3 ? 418 : b4 ? 419 : 421;
    const nDraw::DepthStencilState* depth = mpLink->getDepthStencilState(context, depthSlot);
    context.setDepthStencilState(depth ? depth : getBuiltInDepthStencilState(depthSlot));
    // Reset with each call so a reference value set by earlier drawing does not carry over.
    context.setStencilRef(0);
    // Slot 428 is the front-culling state and 443 the back-culling one, so back faces are culled
    // unless bit 17 is set.
    const uint32_t rasterSlot = bit(flags.word1, 17) ? 428 : 443;
    const nDraw::RasterizerState* raster = mpLink->getRasterizerState(context, rasterSlot);
    context.setRasterizerState(raster ? raster : getBuiltInRasterizerState(rasterSlot));
}
