/*
 * Lets the shadow system manage the scene's spot and point shadows and shows the outcome as a text
 * table. Each move() first picks up new shadows, then writes their priority biases, then turns the
 * fades of view 0 into shadow strengths, and last rebuilds the table rows. The strength and bias
 * saved when a shadow is adopted are the base for these writes, so repeated frames do not add up.
 * draw() reads only the finished rows and paints them as small quads, one per lit dot of the block
 * font.
 */
#include "game/host/viewer_shadow_system.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/property_list.h"
#include "engine/framework/unit_system.h"
#include "engine/render/primitive_system.h"
#include "engine/scene/shadow/shadow.h"
#include "engine/scene/shadow/shadow_system.h"
#include "game/host/host_prim.h"
#include "game/host/viewer_status.h"

JX_DEFINE_CLASS(uViewerShadowSystem, cUnit, 0);

namespace viewer_shadow_system {

// Formats one row. sShadow::kNone as slot or resource prints "-", and so does a state past the
// four names, so an unexpected state cannot index outside kStates.
std::string slotLine(uint32_t slot, int shadow, float priority, uint32_t resource, float fade, uint32_t state) {
    static const char* const kStates[] = {"hidden", "shown", "fading in", "fading out"};
    char map[16];
    if (resource == sShadow::kNone) std::snprintf(map, sizeof map, "-");
    else std::snprintf(map, sizeof map, "%u", resource);
    char place[16];
    if (slot == sShadow::kNone) std::snprintf(place, sizeof place, "-");
    else std::snprintf(place, sizeof place, "%u", slot);
    char text[128];
    std::snprintf(text, sizeof text, "slot %s  shadow %d  p %.2f  map %s  fade %.2f  %s", place, shadow, priority, map,
                  fade, state < 4 ? kStates[state] : "-");
    return text;
}

}  // namespace viewer_shadow_system

uViewerShadowSystem::uViewerShadowSystem() {
    // Bit 0 of the mask is view 0, the same view whose slots and states move() reads for the
    // table.
    mDrawMode = 1;
    setDrawView(1u << 0);
}

void uViewerShadowSystem::registerProperties(JxPropertyList* list) {
    cUnit::registerProperties(list);
    // The list is given the fields' addresses. mCycleFrames and mBoost are read on every move(),
    // while mResourceNum is handed to the shadow system only once, in the first configured move().
    list->addVariable(this, "mResourceNum", kJxPropU32, &mResourceNum, 0);
    list->addVariable(this, "mCycleFrames", kJxPropU32, &mCycleFrames, 0);
    list->addVariable(this, "mBoost", kJxPropF32, &mBoost, 0);
}

// Walks every unit line and may run each frame: shadows already in mAdopted are passed over.
void uViewerShadowSystem::adoptShadows(sShadow& system) {
    sUnit* units = sUnit::getInstance();
    if (!units) return;
    for (uint32_t line = 0; line < units->getLineCount(); ++line) {
        sUnit::MoveLine* l = units->getLine(line);
        for (cUnit* u = l ? l->getFirst() : nullptr; u; u = u->getNext()) {
            // The kind test must come before the static_cast, since a line can hold units of other
            // classes.
            if (!u->getDTI()->isKindOf(&uShadow::DTI)) continue;
            auto* shadow = static_cast<uShadow*>(u);
            if (shadow->mManagedType == 0 ||
                (shadow->getKind() != uShadow::kKindSpot && shadow->getKind() != uShadow::kKindPoint))
                continue;
            if (std::any_of(mAdopted.begin(), mAdopted.end(), [&](const Adopted& a) { return a.unit == shadow; }))
                continue;
            // Recorded only when the system takes the node, so a refused shadow is tried again on
            // the next move(). The strength and bias are saved here, before move() overwrites them
            // on the unit.
            if (system.addNode(shadow)) mAdopted.push_back({shadow, shadow->mShadowAttn, shadow->mPriorityBias});
        }
    }
}

void uViewerShadowSystem::move() {
    sShadow* system = sShadow::getInstance();
    if (!system) return;
    // Done once, so these settings are not forced back on later frames.
    if (!mConfigured) {
        mConfigured = true;
        system->mManagementEnable = true;
        // Nothing issues occlusion queries here: visibility alone decides.
        system->mQueryEnable = false;
        system->mAttenuationDelta = 0.05f;
        system->setResourceNum(mResourceNum);
    }
    adoptShadows(*system);
    // The boost moves on to the next shadow every cycle.
    const size_t boosted = mCycleFrames && !mAdopted.empty() ? (mFrame / mCycleFrames) % mAdopted.size() : size_t(-1);
    ++mFrame;
    // Every bias is rewritten from its saved value, which takes the boost off the previous holder.
    for (size_t i = 0; i < mAdopted.size(); ++i)
        mAdopted[i].unit->mPriorityBias = mAdopted[i].bias + (i == boosted ? mBoost : 0.0f);
    // Strength follows the fade of the last rating; a node that lost its unit keeps nothing.
    mLines.clear();
    for (uint32_t i = 0; i < system->getNodeCount(); ++i) {
        sShadow::Node* node = system->getNode(i);
        if (!node) continue;
        for (Adopted& a : mAdopted)
            if (node->mpShadow == a.unit) {
                const cShadowPriorityState* s = node->mpState[0];
                // Multiplies the saved strength, not the current one: 0.8 at fade 0.25 gives 0.2
                // however many frames pass. A shadow without a state in view 0 gets 0.
                a.unit->mShadowAttn = a.strength * (s ? s->mAttenuationFade : 0.0f);
            }
    }
    for (uint32_t k = 0; k < system->getResourceNum(); ++k) {
        const sShadow::Slot& slot = system->getSlot(0, k);
        int number = -1;
        // The printed number is the node's index in the shadow system, not its place in mAdopted;
        // an empty slot keeps -1.
        for (uint32_t i = 0; i < system->getNodeCount(); ++i)
            if (slot.node && system->getNode(i) == slot.node) number = int(i);
        const cShadowPriorityState* s = slot.node ? slot.node->mpState[0] : nullptr;
        mLines.push_back(viewer_shadow_system::slotLine(k, number, slot.priority, slot.resource,
                                                         s ? s->mAttenuationFade : 0.0f, s ? s->mState : 0u));
    }
    // The shadows without a slot.
    for (uint32_t i = 0; i < system->getNodeCount(); ++i) {
        sShadow::Node* node = system->getNode(i);
        const cShadowPriorityState* s = node ? node->mpState[0] : nullptr;
        // Nodes without a state in view 0 get no row.
        if (!s) continue;
        bool placed = false;
        for (uint32_t k = 0; k < system->getResourceNum(); ++k) placed |= system->getSlot(0, k).node == node;
        if (!placed) mLines.push_back(viewer_shadow_system::slotLine(sShadow::kNone, int(i), s->mPriority, sShadow::kNone,
                                                                     s->mAttenuationFade, s->mState));
    }
}

void uViewerShadowSystem::draw(cDraw* context) {
    if (!context || mLines.empty()) return;
    sPrimitive* primitives = sPrimitive::getInstance();
    cPrim* batch = primitives ? primitives->beginPrim(*context, kPass, 0) : nullptr;
    if (!batch) return;
    // One blank column separates characters, and three blank dot rows separate lines.
    const float advance = float(viewer_status::kColumns + 1) * kDot;
    const float lineHeight = float(viewer_status::kRows + 3) * kDot;
    size_t longest = 0;
    for (const std::string& l : mLines) longest = std::max(longest, l.size());
    auto rect = [&](float x, float y, float w, float h, uint32_t colour, uint32_t mode, uint32_t order) {
        const host_prim::Corner corners[4] = {{x - 0.5f, y - 0.5f, 0, 0}, {x - 0.5f, y + h - 0.5f, 0, 0},
                                              {x + w - 0.5f, y - 0.5f, 0, 0}, {x + w - 0.5f, y + h - 0.5f, 0, 0}};
        // The pass fills the top five bits of the sort key and the order the low ones: backdrop 0,
        // dots 1.
        host_prim::addQuad(*batch, mode, 0, corners, colour, kPass << 27 | order);
    };
    // The backdrop starts two dots left of the text. Three extra dots of width, with the blank
    // column after the last character, leave two dots on the right as well.
    rect(kLeft - 2 * kDot, kTop - 2 * kDot, float(longest) * advance + 3 * kDot,
         float(mLines.size()) * lineHeight + 2 * kDot, 0xA0000000u, host_prim::kAlpha, 0);
    for (size_t n = 0; n < mLines.size(); ++n) {
        const std::string& text = mLines[n];
        const float top = kTop + float(n) * lineHeight;
        for (size_t i = 0; i < text.size(); ++i) {
            const uint8_t* rows = viewer_status::glyph(text[i]);
            // The highest of the kColumns bits is the leftmost dot.
            for (uint32_t r = 0; r < viewer_status::kRows; ++r)
                for (uint32_t c = 0; c < viewer_status::kColumns; ++c)
                    if (rows[r] & (1u << (viewer_status::kColumns - 1 - c)))
                        rect(kLeft + float(i) * advance + float(c) * kDot, top + float(r) * kDot, kDot, kDot,
                             0xFFFFFFFFu, host_prim::kOpaque, 1);
        }
    }
}
