// Multi-pass screen filters: a filter unit that draws one kind of filter several times a frame,
// once for each of the entries the effect system hands it during the frame. Each entry is a
// pass record (views, two priority keys, the source's identity, a strength per view) and a full
// parameter block of the kind. Per view the filter weighs every entry, keeps the best four in
// a draw list and draws the best mDrawMax of them (the best last). A filter that gets no entry
// during a whole frame kills itself at its next move; the first move after creation never does.
//
// uMultiFilter is the abstract base; uMultiBlurFilter (radial blur), uMultiBloomFilter,
// uMultiColorCorrectFilter and uMultiGodRaysFilter are its four kinds. An entry whose block
// lacks its GPU resources is not drawn.
//
// Threads: the effect system adds entries under its own lock; move, the additions and the draws
// happen in different phases of the frame, so the filter takes no lock.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/scene/bloom_filter.h"
#include "engine/scene/color_correct_filter.h"
#include "engine/scene/filter.h"
#include "engine/scene/god_rays_params.h"
#include "engine/scene/radial_blur_filter.h"

class uMultiFilter : public uFilter {
    JX_DECLARE_CLASS(uMultiFilter)
public:
    static constexpr uint32_t kListSlots = 4;
    static constexpr uint32_t kViews = 8;

    struct PassRecord {
        uint32_t mViewMask = 0;  // bits 0-9
        uint32_t mKey1 = 0;      // larger is preferred
        uint32_t mKey2 = 0;
        uint32_t mSource[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
        uint32_t mUnused[2] = {0, 0};
        float mStrength[kViews] = {};
        // The strength word of a view; past view 7 that of view 0.
        float strengthOf(uint32_t view) const { return mStrength[view < kViews ? view : 0]; }
    };
    static_assert(sizeof(PassRecord) == 64);

    struct DrawList {
        struct Slot {
            int32_t index = -1;
            uint32_t key1 = 0, key2 = 0;
            int32_t depth = 65535;
            uint32_t source[3] = {0, 0, 0};
            float weight = 1.0f;
        };
        Slot slots[kListSlots];
        void clear() {
            for (Slot& s : slots) s = Slot{};
        }
        // Whether the candidate goes before the slot.
        static bool better(const Slot& candidate, const Slot& slot);
        // Puts the candidate at the first slot it beats, moving the later ones down (the last
        // falls out); false when it beats none.
        bool insert(const Slot& candidate);
    };

    uMultiFilter();
    ~uMultiFilter() override;

    void registerProperties(JxPropertyList* list) override;
    void move() override;
    void draw(cDraw* context) override;

    void setDrawNum(uint32_t count);
    void setDrawMax(uint32_t n);

    virtual uint32_t allocEntries(uint32_t count) {
        (void)count;
        return 0;
    }
    virtual void freeEntries() {}
    // The record that begins entry i, or null without an entry array.
    virtual PassRecord* getEntry(uint32_t index) = 0;
    virtual float getEntryWeight(const cDraw& context, uint32_t index) = 0;
    virtual int32_t getEntryDepth(const float plane[4], uint32_t index) = 0;
    virtual void drawEntry(cDraw& context, uint32_t index, float strength) = 0;

    // The draw list of the last draw, for inspection.
    const DrawList& getLastList() const { return mLastList; }

    uint32_t mDrawNum = 0;
    uint32_t mDrawMax = 1;
    uint32_t mEntry = 0;
    bool mFirstMoveDone = false;

protected:
    // The common part of the weight: 0 when the entry's views and the unit's share no bit,
    // else the strength of the context's view.
    float baseWeight(const cDraw& context, const PassRecord& record) const;
    // Depth of a world point against the plane, truncated toward zero.
    static int32_t depthOf(const float plane[4], const JxVector3& p);
    // The world fade of `p` between `start` and `end` from the eye.
    static float worldFade(const cDraw& context, const JxVector3& p, float start, float end, float s);
    // The direction fade of the direction from p to the camera.
    static float directionFade(const cDraw& context, const JxVector3& p, float minimum, float inner,
                               float outer, bool doubleSided, bool takeSmaller,
                               const JxVector3& axis);

private:
    DrawList mLastList;
};

// Entry management shared by the kinds: an array of `count` entries, each a pass record and
// the kind's block.
template <class Block>
struct MultiEntry {
    uMultiFilter::PassRecord record;
    Block params;
};

class uMultiBloomFilter : public uMultiFilter {
    JX_DECLARE_CLASS(uMultiBloomFilter)
public:
    using Entry = MultiEntry<BloomParams>;
    ~uMultiBloomFilter() override;
    uint32_t allocEntries(uint32_t count) override;
    void freeEntries() override;
    PassRecord* getEntry(uint32_t index) override;
    float getEntryWeight(const cDraw& context, uint32_t index) override;
    int32_t getEntryDepth(const float plane[4], uint32_t index) override;
    void drawEntry(cDraw& context, uint32_t index, float strength) override;
    bool addEntry(const PassRecord& record, const BloomParams& params);
    Entry* entryAt(uint32_t index) { return mpEntries ? &mpEntries[index] : nullptr; }

private:
    std::unique_ptr<Entry[]> mpEntries;
};

class uMultiColorCorrectFilter : public uMultiFilter {
    JX_DECLARE_CLASS(uMultiColorCorrectFilter)
public:
    using Entry = MultiEntry<uColorCorrectFilter::Param>;
    ~uMultiColorCorrectFilter() override;
    // Each entry's colour matrix from its own corrector records.
    void moveLate() override;
    uint32_t allocEntries(uint32_t count) override;
    void freeEntries() override;
    PassRecord* getEntry(uint32_t index) override;
    float getEntryWeight(const cDraw& context, uint32_t index) override;
    int32_t getEntryDepth(const float plane[4], uint32_t index) override;
    void drawEntry(cDraw& context, uint32_t index, float strength) override;
    bool addEntry(const PassRecord& record, const uColorCorrectFilter::Param& params);
    Entry* entryAt(uint32_t index) { return mpEntries ? &mpEntries[index] : nullptr; }

private:
    std::unique_ptr<Entry[]> mpEntries;
};

class uMultiGodRaysFilter : public uMultiFilter {
    JX_DECLARE_CLASS(uMultiGodRaysFilter)
public:
    using Entry = MultiEntry<uGodRaysFilter::Param>;
    ~uMultiGodRaysFilter() override;
    uint32_t allocEntries(uint32_t count) override;
    void freeEntries() override;
    PassRecord* getEntry(uint32_t index) override;
    float getEntryWeight(const cDraw& context, uint32_t index) override;
    int32_t getEntryDepth(const float plane[4], uint32_t index) override;
    void drawEntry(cDraw& context, uint32_t index, float strength) override;
    bool addEntry(const PassRecord& record, const uGodRaysFilter::Param& params);
    Entry* entryAt(uint32_t index) { return mpEntries ? &mpEntries[index] : nullptr; }

private:
    std::unique_ptr<Entry[]> mpEntries;
};

// The radial-blur kind: each entry's block is a radial blur (its mask texture held by one
// reference per entry). Screen-placed entries (modes 0 and 3) fade by the centre's distance from
// the middle of the screen, world-placed ones (modes 1, 2, 4, 5) by distance, view angle and the
// screen edges; any other mode weighs 0.
class uMultiBlurFilter : public uMultiFilter {
    JX_DECLARE_CLASS(uMultiBlurFilter)
public:
    using Entry = MultiEntry<RadialBlurParams>;
    ~uMultiBlurFilter() override;
    uint32_t allocEntries(uint32_t count) override;
    void freeEntries() override;
    PassRecord* getEntry(uint32_t index) override;
    float getEntryWeight(const cDraw& context, uint32_t index) override;
    int32_t getEntryDepth(const float plane[4], uint32_t index) override;
    void drawEntry(cDraw& context, uint32_t index, float strength) override;
    // As the other kinds; the slot then holds `mask` (a reference added, the old one dropped)
    // when it differs from the one it held.
    bool addEntry(const PassRecord& record, const RadialBlurParams& params, rTexture* mask);
    Entry* entryAt(uint32_t index) { return mpEntries ? &mpEntries[index] : nullptr; }

    // The screen fade of a centre (x, y in 0-1) against the block's horizontal and vertical
    // ranges, applied to `s`.
    static float screenFade(const RadialBlurParams& params, float s);
    // The block holds the targets its draw needs: the 1 x 1 occlusion target, and the linear
    // copy when the renderer's mode asks for one (without that mode the block never has it).
    static bool hasResources(const RadialBlurParams& params);

private:
    std::unique_ptr<Entry[]> mpEntries;
};
