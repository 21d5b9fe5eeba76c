/*
 * Turns a blend-state slot number into a full blend description: it searches cBlendState's key
 * table for the slot, then takes the equation at that mode's place in kEquations. The two tables
 * must therefore stay in the same mode order. The key table has 34 entries and the equation table
 * 17, so the second half folds back onto the first by a modulo. A lookup writes nothing but the
 * caller's description.
 */
#include "engine/render/primitive_blend.h"

JX_DEFINE_CLASS(cBlendState, JxObject, 0);

const uint32_t defaultPrimTagHeader[2] = {makePrimHeader(0, 1, 0), 0};

cBlendState::cBlendState()
    : mKeys{0x805701D7, 0x0F09B1D8, 0xE74F31D9, 0x681181DA, 0x205221DB, 0x9861A1DC, 0x8150B1DD,
            0xFF7991DE, 0xE64881DF, 0x2FC8A1E0, 0xB52991E1, 0xBFD781E2, 0xB444C1F0, 0xCF0661F1,
            0xB444C1F0, 0xA81E51F2, 0x3E2921E3, 0x627FB1E4, 0x257FB1E5, 0x3DC9A1E6, 0x7AC9A1E7,
            0xC24951E8, 0x3D3771E9, 0xA50C01EA, 0x628161EB, 0xFABA11EC, 0xDB05D1ED, 0xCB4121EE,
            0x1CF1D1EF, 0x055981F3, 0xB29351F4, 0x055981F3, 0xED2541F5, 0x6CEB81F6} {}

namespace {

// Engine blend factors and operations (state_object.h numbering).
enum : uint8_t { kZero = 0, kOne = 1, kSrcAlpha = 4, kInvSrcAlpha = 5, kDestColor = 8 };
enum : uint8_t { kAdd = 0, kRevSubtract = 2 };

// The alpha channel always adds its two terms; the colour operation is the equation's own.
struct Equation {
    bool enable;
    uint8_t source, destination, operation, sourceAlpha, destinationAlpha;
};

constexpr Equation kOpaque{false, kOne, kZero, kAdd, kOne, kZero};
constexpr Equation kAlpha{true, kSrcAlpha, kInvSrcAlpha, kAdd, kOne, kInvSrcAlpha};
constexpr Equation kAddition{true, kSrcAlpha, kOne, kAdd, kZero, kOne};         // source x alpha + dest
constexpr Equation kAddColour{true, kOne, kOne, kAdd, kZero, kOne};             // source + dest
constexpr Equation kSubtraction{true, kSrcAlpha, kOne, kRevSubtract, kZero, kOne};  // dest - source x alpha
constexpr Equation kPremultiplied{true, kOne, kInvSrcAlpha, kAdd, kOne, kInvSrcAlpha};
constexpr Equation kMultiply{true, kDestColor, kZero, kAdd, kZero, kOne};

// The 17 base modes; the alternate set (17-33) uses the same equations.
constexpr Equation kEquations[17] = {
    kAlpha,    kAlpha,       kAddColour, kAddition, kSubtraction, kAlpha,
    kPremultiplied, kMultiply, kAddColour, kSubtraction, kAlpha, kOpaque,
    kAddition, kAddColour,   kAddition,  kAddition, kAlpha,
};

}  // namespace

// A false result leaves desc untouched. Modes 12 and 14 share slot 0x1F0, so the search stops at
// 12; both name kAddition, and an edit has to keep the equations of such pairs equal.
bool primitiveBlendDesc(uint32_t slot, nDraw::BlendStateDesc* desc) {
    static const cBlendState table;
    for (uint32_t mode = 0; mode < cBlendState::kModeCount; ++mode) {
        if (table.getSlot(mode) != slot) continue;
        const Equation& e = kEquations[mode % cBlendState::kAlternateOffset];
        *desc = nDraw::BlendStateDesc{};
        // The enable flag goes in as 2, the source from bit 9, the destination from bit 17 and the
        // operation from bit 25: kAlpha gives 2 + 0x800 + 0xA0000 = 0xA0802.
        desc->mode = (e.enable ? 2u : 0u) | (uint32_t(e.source) << 9) |
                     (uint32_t(e.destination) << 17) | (uint32_t(e.operation) << 25);
        desc->srcAlpha = e.sourceAlpha;
        desc->destAlpha = e.destinationAlpha;
        desc->blendOpAlpha = kAdd;
        for (uint8_t& m : desc->writeMask) m = 0xF;
        return true;
    }
    return false;
}
