// Extra copies of a draw call: the scene's secondary outputs (depth-tested copies into the
// pass-3 or pass-17 targets) and the copies into scene pass 2.
#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/render/draw_context.h"

#include "engine/render/render_scene.h"
#include "engine/render/state_object.h"
#include "engine/render/texture.h"

namespace {

// Re-records draws already in the command list so that they also run against another scene pass's
// targets. Both entry points follow one path: record a core block, a render-state block and a
// binding block for the copy, then append every plain or indexed draw of the current range again
// with those three references swapped in. Blocks are reused through cache cells while their
// contents stay equal. The program lookup reads the live slot table, so slots are changed first,
// the binding is recorded, and the slots are put back before anything returns.
constexpr uint32_t kTargetSecondaryLow = 1u << 4;   // passes 11 and 12
constexpr uint32_t kTargetSecondaryHigh = 1u << 5;  // passes 15, 16 and 20
constexpr uint32_t kSceneSecondaryPass20 = 0x80;    // scene flag: pass 20 has secondary outputs
constexpr uint32_t kSecondaryBlendsBit = 1u << 2;
constexpr uint32_t kSecondaryAlphaTestOn = 1u << 20;
constexpr uint32_t kSecondaryCullFlip = 1u << 8;
// Bits 12-31 of the render-state word, cleared in both kinds of copy. Bits 8-11 survive.
constexpr uint32_t kSecondaryStateMarks = 0xFFFFF000u;

// Slots rebound while the copies are recorded: (slot, entry whose default it takes).
constexpr uint16_t kSecondarySlots[16][2] = {
    {1364, 1364}, {1326, 1364}, {1374, 1374}, {1767, 1767}, {1356, 1356}, {1433, 1433},
    {1387, 1387}, {1427, 1427}, {1437, 1437}, {1221, 1221}, {1201, 1201}, {1228, 1228},
    {1447, 1447}, {1382, 1382}, {1420, 1420}, {1416, 1416}};

// Alpha comparison index -> the entry whose default the alpha-test function slot takes.
constexpr uint32_t kSecondaryCompareEntries[8] = {1035, 1038, 1040, 1039, 1036, 1041, 1037, 1033};

// The blend slot of a depth-stencil state's stencil mode, and the stencil value the copies
// use (-1: the current reference).
struct StencilChoice {
    uint32_t blendSlot;
    int32_t stencil;
};
// The mode counts only when bit 6 of word0 is set and bits 15-22 are not all zero. Otherwise 0xFF
// is switched on, which no case matches, so the default applies. With both conditions met and a
// low nibble of 5 in word1, the copy blends through slot 385 with stencil 255.
StencilChoice stencilChoice(const nDraw::DepthStencilStateDesc& desc) {
    const bool counts = (desc.word0 & 0x40) && (desc.word0 & (0xFFu << 15));
    switch (counts ? desc.word1 & 0xF : 0xFF) {
        case 1: return {382, -1};
        case 2: return {367, -1};
        case 3:
        case 6: return {383, 1};
        case 4:
        case 7: return {384, 1};
        case 5: return {385, 255};
        default: return {386, -1};
    }
}

}  // namespace

// Returns the block behind `cached` if its first `count` words match, otherwise records a new one.
// The old block is never overwritten, since commands recorded earlier may still refer to it.
// `bytes` may exceed `count * 4`; the tail is neither written nor compared. On a failed allocation
// the result is null and `cached` keeps its old reference.
const uint32_t* cDraw::recordCachedBlock(const uint32_t* words, uint32_t count, uint32_t bytes,
                                         uint32_t* cached) {
    const auto* previous = static_cast<const uint32_t*>(fromRef(*cached));
    if (previous && std::memcmp(previous, words, count * 4) == 0) return previous;
    auto* block = static_cast<uint32_t*>(allocCommand(bytes));
    if (!block) return nullptr;
    std::memcpy(block, words, count * 4);
    *cached = toRef(block);
    return block;
}

// Works on a local copy, so the live colour and depth targets stay bound for later draws. The low
// four bits of the target word become 1 even when `colourRef` is 0.
const uint32_t* cDraw::recordCopyCoreBlock(uint32_t colourRef, uint32_t depthRef, uint32_t* cached) {
    // The current core with one colour target and the given depth target.
    uint32_t words[kCoreBlockWords];
    std::memcpy(words, mState.core, sizeof(words));
    words[kColourTargets] = colourRef;
    for (uint32_t i = 1; i < 4; ++i) words[kColourTargets + i] = 0;
    words[kDepthTarget] = depthRef;
    words[kTargetWord] = (words[kTargetWord] & ~0xFu) | 1u;
    return recordCachedBlock(words, kCoreBlockWords, 96, cached);
}

// The program is chosen from the slots as they stand at the call and from the output encoding of
// the copy's own colour target, so the caller must rebind slots beforehand. It must also have
// checked mpShaders and mpMemory, which are used here without a test. Null means no program, or
// one with more slots than a binding block may have.
const uint32_t* cDraw::recordCopyBindingBlock(const nDraw::RenderTargetView* colour,
                                              uint32_t drawWord, uint32_t* cached) {
    const uint32_t* core = mState.core;
    const Program* program = mpShaders->getProgram(
        core[kTechniqueId], core[kTechniquePassWord] >> 16, mState.slots.data(), core + kLayoutIds,
        outputEncodingOf(colour), isRecordingCommandCache() ? 0u : core[kFallbackTechniqueId]);
    if (!program || program->slotCount > kMaxSlots) return nullptr;
    return recordBindingBlock(program, mpMemory->getObjectRef(program), drawWord, cached);
}

// `end` is fixed at the call, so the copies appended here are not copied again. If an allocation
// or an append fails the loop stops, leaving the copies made so far in the list.
void cDraw::appendDrawCopies(uint32_t first, uint32_t end, const CopyBlocks& blocks,
                             uint32_t pass, uint32_t priority) {
    for (uint32_t i = first; i < end; ++i) {
        const CommandEntry entry = mpEntries[i];
        const auto* command = static_cast<const uint32_t*>(fromRef(entry.command));
        if (!command) continue;
        const uint32_t kind = headerKind(command[0]);
        // This context records plain and indexed draws; instanced kinds come from no caller.
        if (kind != kCmdDraw && kind != kCmdDrawIndexed) continue;
        const uint32_t size = kind == kCmdDraw ? sizeof(DrawCommand) : sizeof(DrawIndexedCommand);
        auto* words = static_cast<uint32_t*>(allocCommand(size));
        if (!words) return;
        // The draw's own arguments carry over unchanged; only the header and the three block
        // references after it are replaced.
        std::memcpy(words, command, size);
        words[0] = nextHeader(kind);
        words[1] = blocks.core;
        words[2] = blocks.renderState;
        words[3] = blocks.binding;
        // The low 27 bits order the copies within their new pass. Shifting by 5 makes room for the
        // pass number while keeping the source order, apart from the five bits dropped. With pass
        // 3, priority 0x10 and source key 0x58000640, the shift gives 0x02C00032, the sum
        // 0x02C00042 and the final key 0x1AC00042.
        const uint32_t low =
            (priority == kKeepKey ? entry.key : priority + (entry.key >> 5)) & 0x7FFFFFFu;
        if (!appendEntry(words, (pass << 27) | low)) return;
    }
}

// Copies the entries from mDrawFirstEntry up to `end`. The pass whose targets are used and the
// pass the copies are sorted into are chosen separately: a draw in pass 15 stays in pass 15 but
// writes the pass-17 targets.
void cDraw::recordSecondaryOutputs(uint32_t end) {
    uint32_t* core = mState.core;
    const uint32_t scenePass = getScenePass();
    const uint32_t targetWord = core[kTargetWord];
    nDraw::Scene* scene = getScene();
    uint32_t copyPass = 0, targetPass = 0;
    if ((scenePass == 11 || scenePass == 12) && (targetWord & kTargetSecondaryLow)) {
        copyPass = 3;
        targetPass = 3;
    } else if (scenePass == 15 && (targetWord & kTargetSecondaryHigh)) {
        copyPass = 15;
        targetPass = 17;
    } else if (scenePass == 16 && (targetWord & kTargetSecondaryHigh)) {
        copyPass = 17;
        targetPass = 17;
    } else if (scenePass == 20 && scene && (scene->mFlags & kSceneSecondaryPass20) &&
               (targetWord & kTargetSecondaryHigh)) {
        copyPass = 17;
        targetPass = 17;
    } else {
        return;
    }
    // Only depth-tested, depth-writing draws leave a secondary output.
    const nDraw::DepthStencilState* depthStencil = mState.depthStencil;
    if (!depthStencil || (depthStencil->getDesc().word0 & 3) != 3 || !mpShaders || !mpMemory)
        return;

    nDraw::RenderTargetView* colourView = nullptr;
    uint32_t colourRef = 0, depthRef = 0;
    if (scene) {
        colourView = scene->getTargetSurface(targetPass, 0);
        nDraw::DepthStencilView* depthView = scene->getDepthSurface(targetPass);
        colourRef = mpMemory->getObjectRef(colourView);
        depthRef = mpMemory->getObjectRef(depthView);
        if (colourView) colourView->markUsed();
        if (depthView) depthView->markUsed();
    } else {
        // Without a scene the targets come from the pair kept in the core state. Pass 20 cannot
        // get here, as its condition requires a scene.
        colourView = mState.pairColour;
        colourRef = core[kScenePair];
        depthRef = core[kScenePair + 1];
    }
    // A depth target is required; a missing colour target does not stop the copies.
    if (!depthRef) return;

    const uint32_t* coreBlock = recordCopyCoreBlock(colourRef, depthRef, &core[kSecondaryBlocks + 1]);

    // Render-state block: the blend of the stencil mode, its stencil value.
    const StencilChoice choice = stencilChoice(depthStencil->getDesc());
    // A negative choice keeps the draw's current reference, the low byte of the render-state word.
    const uint32_t stencil = choice.stencil < 0 ? core[kRenderStateWord] & 0xFF : uint32_t(choice.stencil);
    const auto* blend = static_cast<const nDraw::BlendState*>(
        mpShaders->getSlotObject(getObjectSlot(choice.blendSlot).object));
    const void* depthState = depthStencil;
    // Copies of pass-20 draws take the depth state of slot 425 in place of the draw's own.
    if (scenePass == 20) depthState = mpShaders->getSlotObject(getObjectSlot(425).object);
    const uint32_t stateWords[kRenderStateBlockWords] = {
        core[kBlendFactor], (core[kRenderStateWord] & ~(kSecondaryStateMarks | 0xFFu)) | stencil,
        mpMemory->getObjectRef(blend), mpMemory->getObjectRef(depthState), core[kRasterizerState]};
    const uint32_t* stateBlock =
        recordCachedBlock(stateWords, kRenderStateBlockWords, 32, &core[kSecondaryBlocks + 2]);
    if (!coreBlock || !stateBlock) return;

    // Slots of the copies, restored afterwards.
    ObjectSlot saved[16];
    // From here until the slots are restored there must be no early return, or later draws would
    // be recorded with the copies' slots. The restoring loop repeats this range test, because
    // skipped entries of `saved` hold nothing to put back.
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t slot = kSecondarySlots[i][0], from = kSecondarySlots[i][1];
        if (slot >= mEntryCount || from >= mEntryCount) continue;
        saved[i] = mState.slots[slot];
        mState.slots[slot] = slotDefaultOf(slot, from);
    }
    const ObjectSlot savedAlphaTest = getObjectSlot(kSlotAlphaTest);
    const ObjectSlot savedAlpha = getObjectSlot(kSlotAlpha);

    const uint32_t drawWord = core[kDrawStateWord];
    const bool blends = blend && (blend->getWords()[0] & 1);
    // The blend bit follows the copy's blend state, not that of the original draw.
    const uint32_t copyDrawWord = (drawWord & ~kSecondaryBlendsBit) | (blends ? kSecondaryBlendsBit : 0);
    if (mEntryCount > kSlotAlphaBlended) {
        uint32_t from = kSlotAlphaTest;
        // Bits 3-5 of the draw word hold the comparison: index 4 selects entry 1036. A blending
        // copy ignores the comparison, and with the alpha test off the slot takes its own default.
        if (drawWord & kSecondaryAlphaTestOn) from = blends ? kSlotAlphaBlended : kSecondaryCompareEntries[(drawWord >> 3) & 7];
        mState.slots[kSlotAlphaTest] = slotDefaultOf(kSlotAlphaTest, from);
    }
    const float reference = float((drawWord >> 11) & 0xFF) / 255.0f;
    if (kSlotAlpha < mState.slots.size()) {
        // The reference is bits 11-18 scaled to 0-1. For 127 it is about 0.498 and the fourth
        // value about 1.988; the 1.001 keeps the divisor above zero at 255, where the result is
        // about 1000. The unset last three floats are zero, so the bytewise comparison in the
        // cache is well defined.
        const float alpha[8] = {reference, float(stencil) / 255.0f,
                                copyPass == 3 ? 0.00790625f : 0.0f, 1.0f / (1.001f - reference),
                                std::bit_cast<float>(core[kAlphaFactor])};
        if (const uint32_t* block = recordCachedBlock(reinterpret_cast<const uint32_t*>(alpha), 8, 32,
                                                      &mSecondaryAlpha[0]))
            mState.slots[kSlotAlpha].object = toRef(block);
    }

    const uint32_t* binding = recordCopyBindingBlock(colourView, copyDrawWord, &core[kSecondaryBlocks]);

    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t slot = kSecondarySlots[i][0], from = kSecondarySlots[i][1];
        if (slot < mEntryCount && from < mEntryCount) mState.slots[slot] = saved[i];
    }
    if (kSlotAlphaTest < mState.slots.size()) mState.slots[kSlotAlphaTest] = savedAlphaTest;
    if (kSlotAlpha < mState.slots.size()) mState.slots[kSlotAlpha] = savedAlpha;
    // Tested only after the slots are restored, so a failed binding leaves the state as it was.
    if (!binding) return;

    appendDrawCopies(mDrawFirstEntry, end,
                     CopyBlocks{toRef(coreBlock), toRef(stateBlock), toRef(binding)}, copyPass,
                     core[kSortWord] >> 5);
}

// Unlike the secondary outputs, this needs a scene but sets no condition on the depth state. Its
// blocks use cache cells of their own, so alternating between the two kinds of copy does not
// displace either one's cached blocks.
void cDraw::copyDrawsToPass2() {
    nDraw::Scene* scene = getScene();
    if (!scene || !mpShaders || !mpMemory) return;
    uint32_t* core = mState.core;
    nDraw::RenderTargetView* colourView = scene->getTargetSurface(2, 0);
    nDraw::DepthStencilView* depthView = scene->getDepthSurface(2);
    if (colourView) colourView->markUsed();
    if (depthView) depthView->markUsed();

    const uint32_t* coreBlock = recordCopyCoreBlock(mpMemory->getObjectRef(colourView),
                                                    mpMemory->getObjectRef(depthView),
                                                    &core[kSecondaryBlocks + 4]);

    const auto* blend = static_cast<const nDraw::BlendState*>(
        mpShaders->getSlotObject(getObjectSlot(386).object));
    // The exclusive-or toggles bit 8, so a draw that had it set gets a copy with it clear and the
    // reverse. The stencil byte, depth-stencil state and rasterizer state stay those of the draw.
    const uint32_t stateWords[kRenderStateBlockWords] = {
        core[kBlendFactor], (core[kRenderStateWord] & ~kSecondaryStateMarks) ^ kSecondaryCullFlip,
        mpMemory->getObjectRef(blend), core[kDepthStencilState], core[kRasterizerState]};
    const uint32_t* stateBlock =
        recordCachedBlock(stateWords, kRenderStateBlockWords, 32, &core[kSecondaryBlocks + 5]);
    if (!coreBlock || !stateBlock) return;

    const ObjectSlot savedAlphaTest = getObjectSlot(kSlotAlphaTest);
    const ObjectSlot savedAlpha = getObjectSlot(kSlotAlpha);
    const uint32_t drawWord = core[kDrawStateWord];
    const bool blends = blend && (blend->getWords()[0] & 1);
    const uint32_t copyDrawWord = (drawWord & ~kSecondaryBlendsBit) | (blends ? kSecondaryBlendsBit : 0);
    if (mEntryCount > kSlotAlphaBlended) {
        // The comparison's function whether the alpha test is on or not.
        const uint32_t from = blends ? kSlotAlphaBlended : kSecondaryCompareEntries[(drawWord >> 3) & 7];
        mState.slots[kSlotAlphaTest] = slotDefaultOf(kSlotAlphaTest, from);
    }
    const float reference = float((drawWord >> 11) & 0xFF) / 255.0f;
    // The floor of 1/255 bounds the scale: reference 127 gives about 2.19, and 255 gives 280.5
    // instead of a division by zero.
    const float scale = 1.1f / std::max(1.0f - reference, 1.0f / 255.0f);
    const float factor = std::bit_cast<float>(core[kAlphaFactor]);
    const float* current = getConstantBlock(kSlotAlpha);
    // If the bound alpha block already holds these five values, the slot is left alone and no
    // block is recorded.
    if (kSlotAlpha < mState.slots.size() &&
        (!current || current[0] != reference || current[1] != 0.0f || current[2] != 0.0f ||
         current[3] != scale || current[4] != factor)) {
        const float alpha[8] = {reference, 0.0f, 0.0f, scale, factor};
        if (const uint32_t* block = recordCachedBlock(reinterpret_cast<const uint32_t*>(alpha), 8, 32,
                                                      &mSecondaryAlpha[1]))
            mState.slots[kSlotAlpha].object = toRef(block);
    }

    // Must come before the two restores below, because the lookup reads the alpha-test and alpha
    // slots just set.
    const uint32_t* binding = recordCopyBindingBlock(colourView, copyDrawWord, &core[kSecondaryBlocks + 3]);
    if (kSlotAlphaTest < mState.slots.size()) mState.slots[kSlotAlphaTest] = savedAlphaTest;
    if (kSlotAlpha < mState.slots.size()) mState.slots[kSlotAlpha] = savedAlpha;
    if (!binding) return;

    // Pass 2 with the low 27 bits of each copied key.
    appendDrawCopies(mDrawFirstEntry, mTagNum,
                     CopyBlocks{toRef(coreBlock), toRef(stateBlock), toRef(binding)}, 2, kKeepKey);
}
