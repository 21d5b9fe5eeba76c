// Material protocol of cDraw: a material's draw calls, recorded once, replayed per pass.
#include <bit>
#include <cstring>

#include "engine/render/draw_context.h"
#include "engine/render/material.h"

uint32_t cDraw::beginMaterial(nDraw::Material* material) {
    mDrawFlags &= ~(kFlagNoPasses | kFlagOnePass | kFlagSeveralPasses);
    mUndo.clear();
    mpMaterial = material;
    mMaterialFirstEntry = mTagNum;
    mMaterialPasses = material ? material->beginMaterial(*this, getScenePass()) : 0;
    mMaterialScenePass = getScenePass();  // the pass the material chose for its first pass
    mMaterialPriority = getPassWord() >> 5;
    mDrawFlags |= mMaterialPasses == 0   ? kFlagNoPasses
                  : mMaterialPasses == 1 ? kFlagOnePass
                                         : kFlagSeveralPasses;
    return mMaterialPasses;
}

bool cDraw::rerecordDraw(const uint32_t* command, uint32_t key, uint32_t at) {
    const uint32_t kind = headerKind(command[0]);
    const uint32_t size = kind == kCmdDraw ? sizeof(DrawCommand) : sizeof(DrawIndexedCommand);
    auto* words = static_cast<uint32_t*>(allocCommand(size));
    if (!words) return false;
    std::memcpy(words, command, size);
    const uint32_t* core = mState.core;
    words[0] = makeHeader(mSequence++, kind, 0);
    words[1] = core[kCurrentBlocks + 3];
    words[2] = core[kCurrentBlocks];
    words[3] = core[kCurrentBlocks + 1];
    mpEntries[at] = CommandEntry{key, toRef(words)};
    return true;
}

void cDraw::endMaterial() {
    // The first pass's slot changes are no longer recorded.
    const uint32_t passes = mMaterialPasses;
    mDrawFlags &= ~(kFlagNoPasses | kFlagOnePass | kFlagSeveralPasses);
    if (mpMaterial && passes >= 2) {
        const uint32_t first = mMaterialFirstEntry, end = mTagNum;
        const std::vector<ObjectSlot> finalSlots = mState.slots;
        // The further passes select scene passes (and their targets) of their own; whatever
        // comes next continues from the first pass's scene pass and word, with its targets bound
        // again, so that a later setScenePass to the pass it was in is not taken as no change.
        const uint32_t firstPassWord = mState.core[kPassWord];
        bool replayed = false;
        for (uint32_t pass = 0; pass + 1 < passes; ++pass) {
            if (!mpMaterial->beginPass(*this, pass)) continue;
            replayed = true;
            if (uint64_t(mTagNum) + (end - first) > mMaxTag) {
                warnOnce(1u << 1, "entry array full");
                mpMaterial->endPass(*this, pass);
                break;
            }
            // Walk the first pass back to front, undoing slot changes down to the ones each
            // command was recorded with; copies keep the first pass's order.
            const uint32_t base = mTagNum;
            uint32_t undo = uint32_t(mUndo.size());
            bool committed = false;
            for (uint32_t i = end; i-- > first;) {
                const CommandEntry entry = mpEntries[i];
                const auto* command = static_cast<const uint32_t*>(fromRef(entry.command));
                const uint32_t kind = command ? headerKind(command[0]) : kCmdSkip;
                const uint32_t recordedUndo = command ? command[0] >> 20 : 0;
                while (undo > recordedUndo) {
                    const UndoRecord& record = mUndo[--undo];
                    mState.slots[record.index] = record.old;
                    markBinding(true);
                    committed = false;
                }
                // Under the further pass's scene pass, moved by as much as that pass changed the
                // pass word's priority (a pass that reverses the priority reverses the order of
                // the draws of different priorities; those of one priority keep their order).
                const uint32_t key =
                    (getScenePass() << 27) |
                    ((entry.key + (getPassWord() >> 5) - mMaterialPriority) & 0x7FFFFFFu);
                const uint32_t at = base + (i - first);
                // Copies that the draw calls made for other scene passes (secondary outputs,
                // pass 2) belong to the first pass only: replaying them would draw twice.
                const bool draw = (kind == kCmdDraw || kind == kCmdDrawIndexed) &&
                                  (entry.key >> 27) == mMaterialScenePass;
                if (draw && !committed) committed = commitState();
                if (!draw || !committed || !rerecordDraw(command, key, at)) {
                    // Nothing to play for this entry in this pass.
                    auto* skip = static_cast<uint32_t*>(allocCommand(16));
                    if (skip) {
                        std::memset(skip, 0, 16);
                        skip[0] = makeHeader(mSequence++, kCmdSkip, 0);
                    }
                    mpEntries[at] = CommandEntry{key, skip ? toRef(skip) : 0u};
                }
            }
            mTagNum = base + (end - first);
            mState.slots = finalSlots;
            markBinding(true);
            mpMaterial->endPass(*this, pass);
        }
        if (replayed) {
            setScenePass(firstPassWord & 31, true);
            mState.core[kPassWord] = firstPassWord;
        }
    }
    mUndo.clear();
    mpMaterial = nullptr;
    mMaterialPasses = 0;
}

void cDraw::setAlphaFactor(float value) {
    if (std::bit_cast<float>(mState.core[kAlphaFactor]) == value) return;
    mState.core[kAlphaFactor] = std::bit_cast<uint32_t>(value);
    if (float* block = newConstantBlock(kSlotAlpha, 8, true)) block[4] = value;
}

float cDraw::getAlphaFactor() const {
    return std::bit_cast<float>(mState.core[kAlphaFactor]);
}

void cDraw::setAmbientMask(nDraw::Texture* texture) {
    setTextureSlot(kSlotAmbientMask, texture);
    setSlotDefault(kSlotAmbientMaskSampler,
                   texture ? kAmbientMaskSamplerEntry : kSlotAmbientMaskSampler);
}

void cDraw::noteGeneratedTextureSlot(uint32_t slot) {
    for (uint32_t i = 0; i < mGeneratedSlotCount; ++i)
        if (mGeneratedSlots[i] == slot) return;
    if (mGeneratedSlotCount < kMaxGeneratedSlots) mGeneratedSlots[mGeneratedSlotCount++] = slot;
}

void cDraw::restoreGeneratedTextureSlots() {
    for (uint32_t i = 0; i < mGeneratedSlotCount; ++i)
        setSlotDefault(mGeneratedSlots[i], mGeneratedSlots[i]);
    mGeneratedSlotCount = 0;
}
