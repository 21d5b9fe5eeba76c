/*
 * Records commands into frame memory and lists them as pairs of sort key and offset, which
 * sortCommands puts into key order. The first half of the entry area fills with entries from the
 * front and with the contents of closed tags, the branches, from the back; the second half is
 * scratch. Contexts set up by split record into slices of that scratch half, so merge has to copy
 * their work out before the parent sorts. State pushes and tags share one stack and must close in
 * reverse order. When a resource runs out, work is dropped or left unsorted with a warning.
 */
#include "engine/render/draw_context.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "engine/core/property_list.h"
#include "engine/framework/main_system.h"
#include "engine/render/state_object.h"

JX_DEFINE_CLASS(cDraw, JxObject, 0);

namespace {

constexpr uint32_t kWarnMemory = 1u << 0;
constexpr uint32_t kWarnEntries = 1u << 1;
constexpr uint32_t kWarnBranches = 1u << 2;
constexpr uint32_t kWarnStack = 1u << 3;

// Value plus step must fit in 32 bits; 20 rounded to a step of 16 gives 32, and 0 stays 0.
uint32_t roundUp(uint32_t value, uint32_t step) { return (value + step - 1) / step * step; }

// mergeSort may finish in either array, so the run is copied to scratch when needed: the merge job
// that follows reads its runs from scratch and writes over entries.
void sortRunJob(void* object, uintptr_t) {
    cDraw::SortRun& run = *static_cast<cDraw::SortRun*>(object);
    cDraw::CommandEntry* result = cDraw::mergeSort(run.entries, run.count, run.scratch);
    if (result != run.scratch) std::memcpy(run.scratch, result, run.count * sizeof(*result));
}

void mergeRunsJob(void* object, uintptr_t) {
    cDraw::MergeJob& job = *static_cast<cDraw::MergeJob*>(object);
    cDraw::mergeRuns(job.runs, job.runCount, job.output);
}

}  // namespace

cDraw::cDraw() = default;

cDraw::~cDraw() {
    for (nDraw::Resource* state :
         std::initializer_list<nDraw::Resource*>{mpGBufferBlend, mpSecondGBufferBlend,
                                                 mpTranslucentDepthStencil, mpDefaultDepthStencil})
        if (state) state->release();
}

namespace {

// Engine codes of the state descriptions (state_object.h).
constexpr uint32_t kCompareEqual = 2, kCompareLessEqual = 3, kCompareAlways = 7;
constexpr uint32_t kStencilKeep = 0;

nDraw::BlendStateDesc opaqueBlend(uint32_t targets) {
    // Blending off; source one, destination zero should a device blend anyway.
    nDraw::BlendStateDesc desc{1u << 9 | 0u << 17, 1, 0, 0, {}, 0};
    for (uint32_t t = 0; t < targets && t < 4; ++t) desc.writeMask[t] = 15;
    return desc;
}

}  // namespace

const nDraw::BlendState* cDraw::getGBufferBlendState() {
    // The context holds this reference until its destructor and callers only borrow the state. A
    // null result from acquire is not remembered, so the next call tries again.
    if (!mpGBufferBlend) mpGBufferBlend = nDraw::BlendState::acquire(opaqueBlend(2));
    return mpGBufferBlend;
}

const nDraw::BlendState* cDraw::getSecondGBufferBlendState() {
    if (!mpSecondGBufferBlend) mpSecondGBufferBlend = nDraw::BlendState::acquire(opaqueBlend(1));
    return mpSecondGBufferBlend;
}

const nDraw::DepthStencilState* cDraw::getTranslucentDepthStencilState() {
    if (!mpTranslucentDepthStencil) {
        // Stencil on, read mask 0xff, write mask 0; front and back: equal, keep on every outcome.
        const uint32_t word0 = 1u | 2u | kCompareLessEqual << 2 | 1u << 6 | 0xFFu << 7 | 0u << 15 |
                               kStencilKeep << 23 | kStencilKeep << 27;
        // Keep is 0, so only the two equal compares leave bits: 2 << 4 | 2 << 20 = 0x200020.
        const uint32_t word1 = kStencilKeep | kCompareEqual << 4 | kStencilKeep << 8 |
                               kStencilKeep << 12 | kStencilKeep << 16 | kCompareEqual << 20;
        mpTranslucentDepthStencil =
            nDraw::DepthStencilState::acquire(nDraw::DepthStencilStateDesc{word0, word1});
    }
    return mpTranslucentDepthStencil;
}

const nDraw::DepthStencilState* cDraw::getDefaultDepthStencilState() {
    if (!mpDefaultDepthStencil)
        mpDefaultDepthStencil = nDraw::DepthStencilState::acquire(nDraw::DepthStencilStateDesc{
            1u | 2u | kCompareLessEqual << 2, kCompareAlways << 4 | kCompareAlways << 20});
    return mpDefaultDepthStencil;
}

void cDraw::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mTagNum", kJxPropU32, &mTagNum, 1);
    list->addVariable(this, "mMaxTag", kJxPropU32, &mMaxTag, 1);
    list->addVariable(this, "mBranchNum", kJxPropU32, &mBranchNum, 1);
}

void cDraw::warnOnce(uint32_t bit, const char* what) {
    if (mWarned & bit) return;
    mWarned |= bit;
    std::fprintf(stderr, "draw context %u: %s; what does not fit is dropped (reported once a frame)\n",
                 mThreadIndex, what);
}

// --- per frame ------------------------------------------------------------------------------

void cDraw::begin(CommandEntry* area, uint32_t count) {
    resetFrame();
    mpArea = area;
    mpEntries = area;
    // Half of the area takes entries and the other half is scratch; with a count of 9 each half
    // gets 4 and the last place stays unused.
    mCapacity = mMaxTag = count / 2;
    mTagNum = 0;
    mpScratch = area ? area + count / 2 : nullptr;
    mSecondaryAlpha[0] = mSecondaryAlpha[1] = 0;
    resetState();
}

void cDraw::resetFrame() {
    mEntryCount = mpShaders ? std::min(mpShaders->getEntryCount(), kMaxSlots) : 0;
    mDefaultRefs.assign(mEntryCount, 0);
    mpCommandCurrent = mpCommandEnd = nullptr;
    mpVertexCurrent = mpVertexEnd = nullptr;
    mpIndexCurrent = mpIndexEnd = nullptr;
    std::memset(mStreamSource, 0, sizeof(mStreamSource));
    if (mpMemory) {
        mStreamSource[0] = mpMemory->getFrameVertexBufferRef();
        mStreamSource[10] = mpMemory->getFrameIndexBufferRef();
    }
    mpArea = mpEntries = mpScratch = nullptr;
    mTagNum = mMaxTag = mCapacity = 0;
    mDrawFlags = 0;
    mDrawFirstEntry = 0;
    mSequence = 0;
    mVerticesSinceStream = 0;
    mCurrentStride = 0;
    mpStreamBlock = nullptr;
    mDepth = 0;
    mRefusedPushes = 0;
    mBranchNum = 0;
    mTotalEntryNum = 0;
    mWarned = 0;
    mDroppedCommands = 0;
    mDroppedEntries = 0;
}

// --- recording memory -----------------------------------------------------------------------

bool cDraw::reserveCommandMemory(uint32_t bytes) {
    // Takes whole pages, at least one, and gives up what was left of the previous block. On
    // failure the pointers are cleared, so the next allocCommand tries again.
    const uint32_t size = roundUp(std::max(bytes, 1u), kPageSize);
    uint8_t* block = mpMemory ? static_cast<uint8_t*>(mpMemory->allocFrameMemory(size)) : nullptr;
    if (!block) {
        mpCommandCurrent = mpCommandEnd = nullptr;
        return false;
    }
    mpCommandCurrent = block;
    mpCommandEnd = block + size;
    return true;
}

void* cDraw::allocCommand(uint32_t bytes) {
    const uint32_t size = roundUp(bytes, 16);
    if (!mpCommandEnd || uint32_t(mpCommandEnd - mpCommandCurrent) < size) {
        if (!reserveCommandMemory(size)) {
            warnOnce(kWarnMemory, "frame memory used up");
            ++mDroppedCommands;
            return nullptr;
        }
    }
    void* record = mpCommandCurrent;
    mpCommandCurrent += size;
    return record;
}

// Records are referred to by 32-bit offsets from the frame memory base, with 0 standing for none;
// fromRef reverses this.
uint32_t cDraw::toRef(const void* record) const {
    if (!record || !mpMemory) return 0;
    return uint32_t(static_cast<const uint8_t*>(record) - mpMemory->getFrameMemoryBase());
}

const void* cDraw::fromRef(uint32_t ref) const {
    if (!ref || !mpMemory) return nullptr;
    return mpMemory->getFrameMemoryBase() + ref;
}

bool cDraw::appendEntry(const void* command) { return appendEntry(command, getKey()); }

bool cDraw::appendEntry(const void* command, uint32_t key) {
    // The limit is mMaxTag rather than mCapacity because closed tags keep their entries above it.
    // A refused entry leaves its command record in memory with nothing pointing to it.
    if (mTagNum >= mMaxTag) {
        warnOnce(kWarnEntries, "entry array full");
        ++mDroppedEntries;
        return false;
    }
    mpEntries[mTagNum++] = CommandEntry{key, toRef(command)};
    return true;
}

uint32_t cDraw::nextHeader(uint32_t kind) { return makeHeader(mSequence++, kind, uint32_t(mUndo.size())); }

// --- state stack and tags -------------------------------------------------------------------

bool cDraw::pushState(bool full) {
    if (mDepth >= kStackDepth) {
        warnOnce(kWarnStack, "state stack full");
        // Refused pushes are counted so that the pops belonging to them are swallowed and the
        // saved levels stay paired with their own pops.
        ++mRefusedPushes;
        return false;
    }
    SavedState& saved = mStack[mDepth++];
    saved.full = full;
    if (full) {
        saved.block = mState;
        return true;
    }
    // The light push saves the core, state objects, program, views, scene and six slot references;
    // changes to other slots survive the pop. The core is copied before the six references go into
    // its save area, or the copy would overwrite them.
    std::memcpy(saved.block.core, mState.core, sizeof(mState.core));
    saved.block.blend = mState.blend;
    saved.block.depthStencil = mState.depthStencil;
    saved.block.rasterizer = mState.rasterizer;
    saved.block.program = mState.program;
    std::copy_n(mState.colourViews, 4, saved.block.colourViews);
    saved.block.depthView = mState.depthView;
    saved.block.scene = mState.scene;
    for (uint32_t i = 0; i < 6; ++i) {
        const uint32_t slot = kSavedSlots[i];
        saved.block.core[kSaveArea + i] = slot < mState.slots.size() ? mState.slots[slot].object : 0;
    }
    return true;
}

void cDraw::popState(bool) {
    if (mRefusedPushes) {
        --mRefusedPushes;
        return;
    }
    if (mDepth == 0) {
        warnOnce(kWarnStack, "state stack popped while empty");
        return;
    }
    // Restores what the matching push saved, whatever the caller says now.
    const SavedState& saved = mStack[--mDepth];
    if (saved.full) {
        mState = saved.block;
        return;
    }
    std::memcpy(mState.core, saved.block.core, sizeof(mState.core));
    mState.blend = saved.block.blend;
    mState.depthStencil = saved.block.depthStencil;
    mState.rasterizer = saved.block.rasterizer;
    mState.program = saved.block.program;
    std::copy_n(saved.block.colourViews, 4, mState.colourViews);
    mState.depthView = saved.block.depthView;
    mState.scene = saved.block.scene;
    for (uint32_t i = 0; i < 6; ++i) {
        const uint32_t slot = kSavedSlots[i];
        if (slot < mState.slots.size()) mState.slots[slot].object = saved.block.core[kSaveArea + i];
    }
}

int32_t cDraw::pushTag(uint32_t tagFlags, const char* name) {
    if (mDepth >= kStackDepth) {
        warnOnce(kWarnStack, "tag stack full");
        ++mRefusedPushes;
        return -1;
    }
    // The tag goes in at the index pushState is about to use, so mTags and mStack stay parallel
    // and popTag finds it at mDepth - 1 before popping.
    mTags[mDepth] = TagRecord{name, mTagNum};
    pushState(true);
    uint32_t& bytes = mState.core[kViewBytes];
    // The tag flags replace the upper half and the lower half stays: 0x00010002 with flags 5
    // becomes 0x00050002.
    bytes = (bytes & 0xFFFF) | ((tagFlags & 0xFFFF) << 16);
    mState.core[kScene] = 0;
    mState.core[kScenePair] = 0;
    mState.core[kScenePair + 1] = 0;
    return 0;
}

const cDraw::BranchCommand* cDraw::popTag() {
    if (mRefusedPushes) {
        --mRefusedPushes;
        return nullptr;
    }
    if (mDepth == 0) {
        warnOnce(kWarnStack, "tag closed while none is open");
        return nullptr;
    }
    const TagRecord tag = mTags[mDepth - 1];
    // The outer state comes back first, so getKey runs under the enclosing level when the branch's
    // own entry is appended.
    popState(true);
    // If entries were taken back since the tag opened, as endCommandCache does, the minimum makes
    // the tag empty instead of letting n wrap.
    const uint32_t first = std::min(tag.tagNum, mTagNum);
    const uint32_t n = mTagNum - first;
    // A tag that cannot become a branch leaves its entries in place, sorted with the
    // enclosing level, so nothing recorded is lost.
    if (mBranchNum >= kMaxBranches) {
        warnOnce(kWarnBranches, "branch list full");
        return nullptr;
    }
    // Below the moved block there must be room for the earlier entries and the branch's own. With
    // mMaxTag and mTagNum both 10 and first 4, n is 6, which leaves 4 places where 5 are needed,
    // so the tag is refused.
    if (mMaxTag - n < first + 1) {
        warnOnce(kWarnEntries, "entry array full");
        return nullptr;
    }
    // Allocated before anything moves, so a failure here also leaves the entries where they are.
    auto* branch = static_cast<BranchCommand*>(allocCommand(sizeof(BranchCommand)));
    if (!branch) return nullptr;
    mMaxTag -= n;
    // Source and target can overlap: with mMaxTag at 12 before the close, entries 4 to 9 move to 6
    // to 11. The lowered mMaxTag keeps later entries from overwriting them.
    std::memmove(mpEntries + mMaxTag, mpEntries + first, n * sizeof(CommandEntry));
    mTagNum = first;
    branch->header = nextHeader(kCmdBranch);
    branch->name = mpMemory->getObjectRef(tag.name);
    // Counted from mpArea, which split shares between contexts, so the offset means the same to
    // the parent as to a worker.
    branch->entries = uint32_t(mpEntries + mMaxTag - mpArea);
    branch->count = n;
    appendEntry(branch);
    mBranches[mBranchNum++] = branch;
    return branch;
}

// --- threads --------------------------------------------------------------------------------

void cDraw::split(cDraw* contexts, uint32_t n) {
    std::vector<cDraw*> list(n);
    for (uint32_t i = 0; i < n; ++i) list[i] = &contexts[i];
    split(list.data(), n);
}

void cDraw::merge(cDraw* contexts, uint32_t n) {
    std::vector<cDraw*> list(n);
    for (uint32_t i = 0; i < n; ++i) list[i] = &contexts[i];
    merge(list.data(), n);
}

void cDraw::split(cDraw** contexts, uint32_t n) {
    if (n == 0) return;
    const uint32_t share = mMaxTag / n;
    for (uint32_t i = 0; i < n; ++i) {
        cDraw& c = *contexts[i];
        c.mpMemory = mpMemory;
        c.mpShaders = mpShaders;
        // resetFrame reads the memory and shader pointers and clears the entry pointers, so it has
        // to stand between the two groups of assignments. It leaves mpScratch null: workers only
        // record, and sorting is left to the parent.
        c.resetFrame();
        c.mpArea = mpArea;
        c.mpEntries = mpScratch + i * share;
        c.mTagNum = 0;
        c.mMaxTag = c.mCapacity = share;
        c.mThreadIndex = i;
        c.mState = mState;
        c.mpAlternativeBlend = mpAlternativeBlend;
        c.mAlternativeBlendFactor = mAlternativeBlendFactor;
        c.setStencilMode(getStencilMode());
    }
}

void cDraw::merge(cDraw** contexts, uint32_t n) {
    // Contexts are appended in array order, and since the sort is stable, that order decides
    // between equal keys.
    for (uint32_t i = 0; i < n; ++i) mergeFrom(*contexts[i]);
}

bool cDraw::mergeFrom(cDraw& c) {
    bool complete = true;
    mDroppedCommands += c.mDroppedCommands;
    mDroppedEntries += c.mDroppedEntries;
    const uint32_t room = mMaxTag - mTagNum;
    const uint32_t take = std::min(room, c.mTagNum);
    if (take < c.mTagNum) {
        warnOnce(kWarnEntries, "entry array full at merge");
        mDroppedEntries += c.mTagNum - take;
        complete = false;
    }
    std::memcpy(mpEntries + mTagNum, c.mpEntries, take * sizeof(CommandEntry));
    mTagNum += take;
    // The branch records stay where they are in frame memory; only their entries move and the
    // offset is rewritten, so the entries just copied still refer to the right records.
    for (uint32_t b = 0; b < c.mBranchNum; ++b) {
        BranchCommand* branch = c.mBranches[b];
        const CommandEntry* from = mpArea + branch->entries;
        uint32_t count = branch->count;
        if (count > mMaxTag - mTagNum) {
            // No room: the branch plays empty rather than from memory about to be reused.
            warnOnce(kWarnEntries, "entry array full at merge");
            mDroppedEntries += count;
            count = 0;
            complete = false;
        }
        mMaxTag -= count;
        std::memmove(mpEntries + mMaxTag, from, count * sizeof(CommandEntry));
        branch->entries = uint32_t(mpEntries + mMaxTag - mpArea);
        branch->count = count;
        if (mBranchNum < kMaxBranches) {
            mBranches[mBranchNum++] = branch;
        } else {
            // Played in recording order, unsorted.
            warnOnce(kWarnBranches, "branch list full at merge");
            complete = false;
        }
    }
    c.mTagNum = 0;
    c.mBranchNum = 0;
    return complete;
}

// --- sorting --------------------------------------------------------------------------------

cDraw::CommandEntry* cDraw::mergeSort(CommandEntry* entries, uint32_t count, CommandEntry* scratch) {
    // Stable bottom-up merge sort that leaves the result in whichever array the last pass wrote,
    // so callers must use the returned pointer: 2 entries end in scratch, 3 in entries, 5 in
    // scratch again. Counts of 0 and 1 return entries untouched.
    if (count < 2) return entries;
    uint64_t p = 1;
    while (p < count) p <<= 1;
    for (uint32_t k = 0; k + 1 < count; k += 2) {
        if (entries[k + 1].key < entries[k].key) {
            scratch[k] = entries[k + 1];
            scratch[k + 1] = entries[k];
        } else {
            scratch[k] = entries[k];
            scratch[k + 1] = entries[k + 1];
        }
    }
    if (count & 1) scratch[count - 1] = entries[count - 1];
    CommandEntry* src = scratch;
    CommandEntry* dst = entries;
    for (uint64_t w = 4; w <= p; w <<= 1) {
        const uint64_t half = w / 2;
        for (uint64_t start = 0; start < count; start += w) {
            uint32_t left = uint32_t(start);
            const uint32_t mid = uint32_t(std::min<uint64_t>(start + half, count));
            const uint32_t end = uint32_t(std::min<uint64_t>(start + w, count));
            uint32_t right = mid;
            uint32_t out = left;
            while (left < mid && right < end) {
                // Only a strictly smaller right key goes first, so equal keys keep their recording
                // order.
                if (src[right].key < src[left].key) dst[out++] = src[right++];
                else dst[out++] = src[left++];
            }
            if (left < mid) std::memcpy(dst + out, src + left, (mid - left) * sizeof(CommandEntry));
            if (right < end)
                std::memcpy(dst + out, src + right, (end - right) * sizeof(CommandEntry));
        }
        std::swap(src, dst);
    }
    return src;
}

// Takes the smallest head among the runs for each output entry; ties go to the earlier run, which
// keeps the sort stable. The output must not overlap the runs, as it is written while they are
// still being read.
void cDraw::mergeRuns(const Run* runs, uint32_t runCount, CommandEntry* output) {
    uint32_t pos[kMaxRuns + 1] = {};
    runCount = std::min(runCount, kMaxRuns + 1);
    for (;;) {
        int32_t best = -1;
        for (uint32_t r = 0; r < runCount; ++r) {
            if (pos[r] >= runs[r].count) continue;
            if (best < 0 || runs[r].entries[pos[r]].key < runs[best].entries[pos[best]].key)
                best = int32_t(r);
        }
        if (best < 0) return;
        *output++ = runs[best].entries[pos[best]++];
    }
}

cDraw::CommandEntry* cDraw::sortCommands() {
    sMain* main = sMain::getInstance();
    // Kept across frames: after the first frames the lists no longer allocate.
    std::vector<SortRun>& runs = mSortRuns;
    std::vector<MergeJob>& merges = mMergeJobs;
    runs.clear();
    merges.clear();
    runs.reserve(size_t(mBranchNum) * (kMaxRuns + 1));
    merges.reserve(mBranchNum);
    uint32_t total = mTagNum;
    for (uint32_t b = 0; b < mBranchNum; ++b) {
        BranchCommand* branch = mBranches[b];
        const uint32_t n = branch->count;
        total += n;
        if (n == 0) continue;
        // A remainder of the division becomes an extra run, which is why there is room for
        // kMaxRuns + 1: 10 entries at r = 3 have length 3 and split into 3, 3, 3 and 1.
        const uint32_t r = std::clamp(n / kRunLength, 1u, kMaxRuns);
        const uint32_t length = n / r;
        CommandEntry* entries = mpArea + branch->entries;
        // The same offset in the scratch half as in the entry half, so branches use separate
        // ranges and can be sorted at the same time, clear of the top-level entries.
        CommandEntry* scratch = mpScratch + (entries - mpEntries);
        MergeJob job{};
        job.output = entries;
        for (uint32_t at = 0; at < n; at += length) {
            const uint32_t count = std::min(length, n - at);
            runs.push_back(SortRun{entries + at, count, scratch + at});
            job.runs[job.runCount++] = Run{scratch + at, count};
        }
        merges.push_back(job);
    }
    if (main && runs.size() > 1) {
        // The jobs get pointers to list elements, so both lists must be complete by now and stay
        // unchanged until the jobs are done.
        for (SortRun& run : runs) main->addJobWithArgument(&run, &sortRunJob, 0);
        main->runJobs(2);
        // These read what the run jobs write, so they are added only after the first runJobs.
        for (MergeJob& job : merges) main->addJobWithArgument(&job, &mergeRunsJob, 0);
        main->runJobs(2);
    } else {
        for (SortRun& run : runs) sortRunJob(&run, 0);
        for (MergeJob& job : merges) mergeRunsJob(&job, 0);
    }
    // The top level may end up in the scratch half, so mpEntries follows it until begin sets it
    // anew. Branches must instead end where they began, because their records hold offsets from
    // mpArea.
    mpEntries = mergeSort(mpEntries, mTagNum, mpScratch);
    mTotalEntryNum = total;
    return mpEntries;
}
