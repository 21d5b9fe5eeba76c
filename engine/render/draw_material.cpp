// Material protocol of cDraw: a material's draw calls, recorded once, replayed per pass.
#include <cstring>

#include "engine/render/draw_context.h"
#include "engine/render/material.h"

uint32_t cDraw::beginMaterial(nDraw::Material* material) {
    mDrawFlags &= ~(kFlagNoPasses | kFlagOnePass | kFlagSeveralPasses);
    mpMaterial = material;
    mMaterialFirstEntry = mTagNum;
    mMaterialPasses = material ? material->beginMaterial(*this, getScenePass()) : 0;
    mDrawFlags |= mMaterialPasses == 0 ? kFlagNoPasses : mMaterialPasses == 1 ? kFlagOnePass : kFlagSeveralPasses;
    return mMaterialPasses;
}

bool cDraw::rerecordDraw(const uint32_t* command) {
    const uint32_t kind = headerKind(command[0]);
    const uint32_t size = kind == kCmdDraw ? sizeof(DrawCommand) : sizeof(DrawIndexedCommand);
    auto* words = static_cast<uint32_t*>(allocCommand(size));
    if (!words) return false;
    std::memcpy(words, command, size);
    const uint32_t* core = mState.core;
    words[0] = nextHeader(kind);
    words[1] = core[kCurrentBlocks + 3];
    words[2] = core[kCurrentBlocks];
    words[3] = core[kCurrentBlocks + 1];
    return appendEntry(words);
}

void cDraw::endMaterial() {
    if (mpMaterial && mMaterialPasses >= 2) {
        const uint32_t first = mMaterialFirstEntry, end = mTagNum;
        for (uint32_t pass = 0; pass + 1 < mMaterialPasses; ++pass) {
            if (!mpMaterial->beginPass(*this, pass)) continue;
            if (commitState()) {
                for (uint32_t i = first; i < end && i < mTagNum; ++i) {
                    const auto* command = static_cast<const uint32_t*>(fromRef(mpEntries[i].command));
                    if (!command) continue;
                    const uint32_t kind = headerKind(command[0]);
                    if (kind == kCmdDraw || kind == kCmdDrawIndexed) rerecordDraw(command);
                }
            }
            mpMaterial->endPass(*this, pass);
        }
    }
    mDrawFlags &= ~(kFlagNoPasses | kFlagOnePass | kFlagSeveralPasses);
    mpMaterial = nullptr;
    mMaterialPasses = 0;
}
