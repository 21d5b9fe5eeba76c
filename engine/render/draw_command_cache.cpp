// Command caches of cDraw: commands captured into an nDraw::CommandCache and replayed later.
#include "engine/render/command_cache.h"
#include "engine/render/draw_context.h"

void cDraw::beginCommandCache() {
    mCacheFirstEntry = mTagNum;
    mSequence = 0;
    // No fallback program while capturing: a cache holds only the programs asked for.
    markBinding(true);
}

nDraw::CommandCache* cDraw::endCommandCache() {
    if (!isRecordingCommandCache()) return nullptr;
    nDraw::CommandCache* cache = createCommandCache();
    mTagNum = mCacheFirstEntry;
    mCacheFirstEntry = kNoCache;
    markBinding(true);
    return cache;
}

nDraw::CommandCache* cDraw::createCommandCache() {
    if (!isRecordingCommandCache() || mTagNum <= mCacheFirstEntry || !mpEntries) return nullptr;
    auto* cache =
        new nDraw::CommandCache(*this, mpEntries + mCacheFirstEntry, mTagNum - mCacheFirstEntry);
    if (cache->getCommandCount() == 0) {
        cache->release();
        return nullptr;
    }
    return cache;
}

bool cDraw::replayCommandCache(nDraw::CommandCache* cache) {
    return cache && cache->replay(*this);
}

bool cDraw::playCommandCache(nDraw::CommandCache* cache) {
    return cache && cache->isCurrent(mState.slots.data(), uint32_t(mState.slots.size())) &&
           replayCommandCache(cache);
}
