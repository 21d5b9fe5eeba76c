/*
 * Gathers filter entries during a frame, then ranks them for each view and draws the winners. An
 * addEntry call fills the next slot of the array sized by setDrawNum and advances mEntry, the
 * count that draw iterates over and move resets to 0. The base class does the ranking in draw and
 * reaches each kind's parameter block through the virtual weight, depth and draw hooks. Slots
 * outlive the per-frame reset, so addEntry looks at what a slot still holds before building
 * resources for it. setDrawNum has to run before the first addEntry, because there is no array
 * until then.
 */
#include "engine/scene/filter_multi.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/core/property_list.h"
#include "engine/render/draw_context.h"
#include "engine/render/render_scene.h"
#include "engine/render/render_system.h"
#include "engine/render/texture_resource.h"

// uMultiFilter leaves getEntry and the weight, depth and draw hooks pure virtual, so only the four
// kinds below it can be instantiated.
JX_DEFINE_ABSTRACT_CLASS(uMultiFilter, uFilter, kJxDTIAbstract);
JX_DEFINE_CLASS(uMultiBloomFilter, uMultiFilter, 0);
JX_DEFINE_CLASS(uMultiColorCorrectFilter, uMultiFilter, 0);
JX_DEFINE_CLASS(uMultiGodRaysFilter, uMultiFilter, 0);
JX_DEFINE_CLASS(uMultiBlurFilter, uMultiFilter, 0);

namespace {

// Single-precision machine epsilon, used here as the shortest vector length that still counts as
// having a direction.
constexpr float kMultiEpsilon = 1.1920929e-7f;

template <class Entry>
std::unique_ptr<Entry[]> newEntries(uint32_t count) {
    // The nothrow form yields null instead of throwing when memory runs out, so callers test the
    // pointer before touching an entry.
    std::unique_ptr<Entry[]> entries(new (std::nothrow) Entry[count]);
    return entries;
}

}  // namespace

// ---- the draw list ---------------------------------------------------------------------------

bool uMultiFilter::DrawList::better(const Slot& c, const Slot& s) {
    // An empty slot loses to any candidate. Otherwise the first field that differs decides: larger
    // key1, larger key2, smaller depth, larger weight, then larger source words. For example, a
    // candidate with key1 5 at depth 900 beats a slot with key1 4 at depth 10.
    if (s.index < 0) return true;
    if (c.key1 != s.key1) return c.key1 > s.key1;
    if (c.key2 != s.key2) return c.key2 > s.key2;
    if (c.depth != s.depth) return c.depth < s.depth;
    if (c.weight != s.weight) return c.weight > s.weight;
    for (int k = 0; k < 3; ++k)
        if (c.source[k] != s.source[k]) return c.source[k] > s.source[k];
    // A full tie is not a win, so of two equal entries the one inserted first keeps the better
    // place.
    return false;
}

// Keeps the slots sorted best first with the empty ones at the end. With key1 values 9, 7, 3 and
// one empty slot, inserting 8 gives 9, 8, 7, 3; inserting 1 after that returns false.
bool uMultiFilter::DrawList::insert(const Slot& c) {
    for (uint32_t i = 0; i < kListSlots; ++i) {
        if (!better(c, slots[i])) continue;
        // Shifts from the back so that no slot is overwritten before it has been copied down.
        for (uint32_t k = kListSlots - 1; k > i; --k) slots[k] = slots[k - 1];
        slots[i] = c;
        return true;
    }
    return false;
}

// ---- the base --------------------------------------------------------------------------------

uMultiFilter::uMultiFilter() = default;
// Releases no entries: once this runs the derived part is gone, and a virtual freeEntries call
// would reach the empty base version. Each kind therefore calls freeEntries in its own destructor.
uMultiFilter::~uMultiFilter() = default;

void uMultiFilter::registerProperties(JxPropertyList* list) {
    uFilter::registerProperties(list);
    list->addVariable(this, "mDrawNum", kJxPropU32, &mDrawNum, 3);
    list->addVariable(this, "mDrawMax", kJxPropU32, &mDrawMax, 3);
    list->addVariable(this, "mEntry", kJxPropU32, &mEntry, 3);
}

void uMultiFilter::setDrawNum(uint32_t count) {
    if (count == mDrawNum) return;
    // Must come before mDrawNum changes, because freeEntries uses the old count to walk the old
    // array.
    freeEntries();
    // The kinds return the requested count even when the allocation fails. The array is then null,
    // getEntry returns null, and both addEntry and draw back out on that.
    mDrawNum = allocEntries(count);
    mEntry = 0;
}

void uMultiFilter::setDrawMax(uint32_t n) {
    // Clamps to 1 through kListSlots: 0 becomes 1 and 9 becomes 4.
    mDrawMax = n == 0 ? 1 : n > kListSlots ? kListSlots : n;
}

void uMultiFilter::move() {
    // The first move comes before any frame has had the chance to add entries, so an empty count
    // is not yet a reason to die.
    if (!mFirstMoveDone) {
        mFirstMoveDone = true;
        return;
    }
    if (mEntry == 0)
        kill();
    else
        mEntry = 0;
}

float uMultiFilter::baseWeight(const cDraw& d, const PassRecord& r) const {
    // Only the low ten bits take part in the view test. The callers treat a result of 0 as hidden
    // and skip the fades.
    if ((r.mViewMask & getDrawView() & 0x3FFu) == 0) return 0.0f;
    return r.strengthOf(d.getViewNumber());
}

int32_t uMultiFilter::depthOf(const float plane[4], const JxVector3& p) {
    const float v = std::fabs(plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3]);
    // 2147483520 is the largest float below 2^31. Converting a larger or non-finite value to
    // int32_t would be undefined, so such depths become INT32_MAX and rank last among equal keys.
    if (!std::isfinite(v) || v >= 2147483520.0f) return INT32_MAX;
    // Truncation makes near neighbours tie: 12.1 and 12.9 both give 12, and the weight then
    // decides between them.
    return int32_t(v);
}

// Returns s up to start, a linear ramp down to 0 at end, and 0 beyond. With start 10, end 30, s
// 0.8 and a distance of 15 the result is 0.8 * 15 / 20 = 0.6. If end is not above start there is
// no ramp, just a cut at end. Without an eye position the distance counts as 0.
float uMultiFilter::worldFade(const cDraw& d, const JxVector3& p, float start, float end, float s) {
    float dist = 0.0f;
    if (const float* eye = d.getEyePosition()) {
        const float dx = eye[0] - p.x, dy = eye[1] - p.y, dz = eye[2] - p.z;
        dist = std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    if (dist > end) return 0.0f;
    if (dist > start) return end <= start ? 0.0f : s * (end - dist) / (end - start);
    return s;
}

float uMultiFilter::directionFade(const cDraw& d, const JxVector3& p, float minimum, float inner,
                                  float outer, bool doubleSided, bool takeSmaller,
                                  const JxVector3& axis) {
    JxVector3 v = {0.0f, 0.0f, 0.0f, 0.0f};
    if (const JxMatrix44* camera = d.getCameraMatrix())
        v = {camera->m[3][0] - p.x, camera->m[3][1] - p.y, camera->m[3][2] - p.z, 0.0f};
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A camera sitting on the point gives no usable direction; the short vector is left as it is,
    // which avoids a division by zero.
    if (len >= kMultiEpsilon) v = {v.x / len, v.y / len, v.z / len, 0.0f};
    // The eye's unit direction is the reference; the fade normalises the axis, so an axis of any
    // length measures the same angle.
    return filter::computeViewAngleFade(minimum, inner, outer, doubleSided, takeSmaller, v, axis);
}

void uMultiFilter::draw(cDraw* context) {
    // Cleared before the early exits, so getLastList never shows the result of an earlier draw.
    mLastList.clear();
    if (!context || mEntry == 0 || !getEntry(0)) return;
    cDraw& d = *context;
    float plane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The dot product of this plane with (x, y, z, 1) is the negated view-space z of a world
    // point; depthOf takes its absolute value. Without a view matrix the plane stays zero and
    // finite positions all get depth 0.
    if (const JxMatrix44* view = d.getViewMatrix())
        for (int r = 0; r < 4; ++r) plane[r] = -view->m[r][2];
    DrawList list;
    list.clear();
    for (uint32_t i = 0; i < mEntry; ++i) {
        PassRecord* e = getEntry(i);
        if (!e) continue;
        const float w = getEntryWeight(d, i);
        // Written as a negated test so that a not-a-number weight is dropped along with zero and
        // negative ones.
        if (!(w > 0.0f)) continue;
        DrawList::Slot c;
        c.index = int32_t(i);
        c.key1 = e->mKey1;
        c.key2 = e->mKey2;
        c.depth = getEntryDepth(plane, i);
        std::copy(e->mSource, e->mSource + 3, c.source);
        c.weight = w;
        list.insert(c);
    }
    mLastList = list;
    if (list.slots[0].index < 0) return;
    // Walks from the worst permitted slot to the best, so the best entry is drawn over the others.
    // With mDrawMax 2 it draws slot 1, then slot 0. The std::min keeps the index inside the list
    // even if the public mDrawMax was set directly.
    for (uint32_t k = std::min(mDrawMax, kListSlots); k-- > 0;) {
        const DrawList::Slot& s = list.slots[k];
        if (s.index < 0) continue;
        // The faded weight serves only to cull and rank; drawEntry receives the record's unfaded
        // strength for this view.
        drawEntry(d, uint32_t(s.index), getEntry(uint32_t(s.index))->strengthOf(d.getViewNumber()));
    }
}

// ---- shared entry handling -------------------------------------------------------------------

namespace {

// The slot's source words 3 and 4 differ from the record's.
bool otherSource(const uMultiFilter::PassRecord& slot, const uMultiFilter::PassRecord& r) {
    // mSource[2] is left out, so a change in that word alone does not count as another source,
    // although the draw list does use it to break ties.
    return slot.mSource[0] != r.mSource[0] || slot.mSource[1] != r.mSource[1];
}

}  // namespace

// ---- bloom -----------------------------------------------------------------------------------

uMultiBloomFilter::~uMultiBloomFilter() {
    freeEntries();
}

uint32_t uMultiBloomFilter::allocEntries(uint32_t count) {
    mpEntries = count ? newEntries<Entry>(count) : nullptr;
    if (mpEntries)
        for (uint32_t i = 0; i < count; ++i) mpEntries[i].params.setDefaults();
    return count;
}

void uMultiBloomFilter::freeEntries() {
    // The array can be null while mDrawNum is not 0, after a failed allocation.
    if (!mpEntries) return;
    for (uint32_t i = 0; i < mDrawNum; ++i) mpEntries[i].params.releaseTargets();
    mpEntries.reset();
}

uMultiFilter::PassRecord* uMultiBloomFilter::getEntry(uint32_t i) {
    // The index is not checked against the array size; callers keep it below mDrawNum.
    return mpEntries ? &mpEntries[i].record : nullptr;
}

float uMultiBloomFilter::getEntryWeight(const cDraw& d, uint32_t i) {
    const Entry& e = mpEntries[i];
    const BloomParams& p = e.params;
    float s = baseWeight(d, e.record);
    if (s == 0.0f) return 0.0f;
    // The fades multiply together, so an entry out of range in one of them ends at 0 and draw
    // leaves it out.
    s = worldFade(d, p.mFadePosition, p.mFadeNear, p.mFadeFar, s);
    if (p.mAngleFade)
        s *= directionFade(d, p.mFadePosition, p.mAngleFadeMin, p.mAngleFadeStart, p.mAngleFadeEnd,
                           p.mAngleFadeBothSides, p.mAngleFadeWeaker, p.mFadeDirection);
    if (p.mEdgeFade)
        s *= filter::computeScreenEdgeFade(d, p.mEdgeFadeMin, p.mEdgeFadeMargin, p.mFadePosition);
    return s;
}

int32_t uMultiBloomFilter::getEntryDepth(const float plane[4], uint32_t i) {
    return depthOf(plane, mpEntries[i].params.mFadePosition);
}

void uMultiBloomFilter::drawEntry(cDraw& d, uint32_t i, float strength) {
    BloomParams& p = mpEntries[i].params;
    if (!d.getScene() || !p.hasTargets()) return;
    drawBloom(d, *this, p, strength);
}

// Fills slots in order of arrival, so a source may land in a different slot each frame. Returns
// false, leaving everything unchanged, when the array is full or absent.
bool uMultiBloomFilter::addEntry(const PassRecord& record, const BloomParams& params) {
    if (mEntry == mDrawNum || !getEntry(mEntry)) return false;
    Entry& e = mpEntries[mEntry];
    // Decided before the record is overwritten, as it compares the slot's previous source with the
    // new one. A fresh slot has source words of 0xFFFFFFFF and no match for an ordinary source, so
    // its first use builds textures; a slot that already has targets does not rebuild.
    const bool rebuild = otherSource(e.record, record) && !e.params.hasTargets();
    if (rebuild) e.params.releaseTargets();
    e.record = record;
    e.params.assign(params);
    // Runs after assign, so the textures are built with the new parameters in place.
    if (rebuild) e.params.buildTextures(this);
    ++mEntry;
    return true;
}

// ---- colour correction -----------------------------------------------------------------------

uMultiColorCorrectFilter::~uMultiColorCorrectFilter() {
    freeEntries();
}

void uMultiColorCorrectFilter::moveLate() {
    if (!mpEntries) return;
    // Covers just this frame's entries; slots from mEntry upward hold leftovers that draw does not
    // visit.
    for (uint32_t i = 0; i < mEntry; ++i) mpEntries[i].params.updateMatrix();
}

uint32_t uMultiColorCorrectFilter::allocEntries(uint32_t count) {
    // Unlike the other kinds there is no setDefaults pass; the blocks start as their construction
    // leaves them.
    mpEntries = count ? newEntries<Entry>(count) : nullptr;
    return count;
}

void uMultiColorCorrectFilter::freeEntries() {
    if (!mpEntries) return;
    for (uint32_t i = 0; i < mDrawNum; ++i) mpEntries[i].params.releaseResources();
    mpEntries.reset();
}

uMultiFilter::PassRecord* uMultiColorCorrectFilter::getEntry(uint32_t i) {
    return mpEntries ? &mpEntries[i].record : nullptr;
}

float uMultiColorCorrectFilter::getEntryWeight(const cDraw& d, uint32_t i) {
    const Entry& e = mpEntries[i];
    const uColorCorrectFilter::Param& p = e.params;
    float s = baseWeight(d, e.record);
    if (s == 0.0f) return 0.0f;
    s = worldFade(d, p.mPos, p.mStartZ, p.mEndZ, s);
    if (p.mDirectionFadeEnable)
        s *= directionFade(d, p.mPos, p.mDirectionFadeMinimum, p.mDirectionFadeInner,
                           p.mDirectionFadeOuter, p.mDirectionFadeBothSides != 0,
                           p.mDirectionFadeTakeSmaller != 0,
                           JxVector3{p.mDirectionFadeAxis.x, p.mDirectionFadeAxis.y,
                                     p.mDirectionFadeAxis.z, 0.0f});
    if (p.mEdgeFadeEnable & 1)
        s *= filter::computeScreenEdgeFade(d, p.mEdgeFadeMinimum, p.mEdgeFadeWidth, p.mPos);
    return s;
}

int32_t uMultiColorCorrectFilter::getEntryDepth(const float plane[4], uint32_t i) {
    return depthOf(plane, mpEntries[i].params.mPos);
}

void uMultiColorCorrectFilter::drawEntry(cDraw& d, uint32_t i, float strength) {
    const uColorCorrectFilter::Param& p = mpEntries[i].params;
    if (!d.getScene() || !p.hasToneCurveTexture()) return;
    drawColorCorrection(d, *this, p, strength);
}

bool uMultiColorCorrectFilter::addEntry(const PassRecord& record,
                                        const uColorCorrectFilter::Param& params) {
    if (mEntry == mDrawNum || !getEntry(mEntry)) return false;
    Entry& e = mpEntries[mEntry];
    // Same rule as for bloom, with the tone curve texture as the resource that decides.
    const bool rebuild = otherSource(e.record, record) && !e.params.hasToneCurveTexture();
    if (rebuild) e.params.releaseResources();
    e.record = record;
    e.params.assign(params);
    if (rebuild) e.params.createToneCurveTexture();
    ++mEntry;
    return true;
}

// ---- god rays --------------------------------------------------------------------------------

uMultiGodRaysFilter::~uMultiGodRaysFilter() {
    freeEntries();
}

uint32_t uMultiGodRaysFilter::allocEntries(uint32_t count) {
    mpEntries = count ? newEntries<Entry>(count) : nullptr;
    if (mpEntries)
        for (uint32_t i = 0; i < count; ++i) mpEntries[i].params.setDefaults();
    return count;
}

void uMultiGodRaysFilter::freeEntries() {
    if (!mpEntries) return;
    for (uint32_t i = 0; i < mDrawNum; ++i) mpEntries[i].params.releaseTargets();
    mpEntries.reset();
}

uMultiFilter::PassRecord* uMultiGodRaysFilter::getEntry(uint32_t i) {
    return mpEntries ? &mpEntries[i].record : nullptr;
}

float uMultiGodRaysFilter::getEntryWeight(const cDraw& d, uint32_t i) {
    using P = uGodRaysFilter::Param;
    const Entry& e = mpEntries[i];
    const P& p = e.params;
    float s = baseWeight(d, e.record);
    if (s == 0.0f) return 0.0f;
    const float* eye = d.getEyePosition();
    const float ex = eye ? eye[0] : 0.0f, ey = eye ? eye[1] : 0.0f, ez = eye ? eye[2] : 0.0f;
    JxVector3 light = p.mPoint;
    if (p.hasFlag(P::kUsePoint)) {
        s = worldFade(d, p.mPoint, p.mStartZ, p.mEndZ, s);
        if (p.hasFlag(P::kAngleFade))
            s *= directionFade(d, p.mPoint, p.mAngleFadeMin, p.mAngleFadeStart, p.mAngleFadeEnd,
                               p.hasFlag(P::kAngleFadeBothSides), p.hasFlag(P::kAngleFadeWeaker),
                               p.mFadeDirection);
        if (p.hasFlag(P::kEdgeFade))
            s *= filter::computeScreenEdgeFade(d, p.mEdgeFadeMin, p.mEdgeFadeMargin, p.mPoint);
    } else {
        // A directional light has no position, so one is placed mDirectionLength back along the
        // direction from the eye. The distance, angle and edge fades do not apply to it.
        light = {ex - p.mDirection.x * p.mDirectionLength, ey - p.mDirection.y * p.mDirectionLength,
                 ez - p.mDirection.z * p.mDirectionLength, 0.0f};
    }
    if (p.getMode() == 1 || p.getMode() == 2) {
        const float dx = light.x - ex, dy = light.y - ey, dz = light.z - ez;
        // Modes 1 and 2 need a light that is apart from the eye. The negated comparison also
        // rejects a not-a-number distance, and a directional light of zero length ends here as
        // well.
        if (!(std::sqrt(dx * dx + dy * dy + dz * dz) >= kMultiEpsilon)) return 0.0f;
    }
    return s;
}

int32_t uMultiGodRaysFilter::getEntryDepth(const float plane[4], uint32_t i) {
    const uGodRaysFilter::Param& p = mpEntries[i].params;
    // Directional entries get depth 0, so with equal keys they rank ahead of point lights at depth
    // 1 or more.
    return p.hasFlag(uGodRaysFilter::Param::kUsePoint) ? depthOf(plane, p.mPoint) : 0;
}

void uMultiGodRaysFilter::drawEntry(cDraw& d, uint32_t i, float strength) {
    uGodRaysFilter::Param& p = mpEntries[i].params;
    if (!p.hasModeTargets()) return;
    drawGodRays(d, *this, p, strength);
}

bool uMultiGodRaysFilter::addEntry(const PassRecord& record, const uGodRaysFilter::Param& params) {
    if (mEntry == mDrawNum || !getEntry(mEntry)) return false;
    Entry& e = mpEntries[mEntry];
    const bool rebuild = otherSource(e.record, record) && !e.params.hasTargets();
    if (rebuild) e.params.releaseTargets();
    e.record = record;
    e.params.assign(params);
    if (rebuild) e.params.createTargets(this);
    ++mEntry;
    return true;
}

// ---- radial blur -----------------------------------------------------------------------------

namespace {

// Whether the renderer's mode asks a radial blur for its linear copy (the condition under which
// the block's target creation makes one).
bool radialLinearWanted() {
    const sRender* render = sRender::getInstance();
    // The cheap conditions come first; the device caps are queried only when the sRGB mode is on
    // and the HDR setting is not 2.
    if (!render || !render->isSrgbMode() || render->getHDR() == 2) return false;
    uint32_t blend = 0;
    uint16_t low[4], high[4];
    render->getSceneDeviceCaps(&blend, low, high);
    const JxPoint size = render->getScreenSize();
    return (blend & 6) != 0 && size.x > 0 && size.y > 0;
}

}  // namespace

bool uMultiBlurFilter::hasResources(const RadialBlurParams& p) {
    // The renderer is asked only when the linear copy is missing, since an existing copy satisfies
    // the test either way.
    return p.mpOcclusionFactor && (p.mpLinearRTexture || !radialLinearWanted());
}

uMultiBlurFilter::~uMultiBlurFilter() {
    freeEntries();
}

uint32_t uMultiBlurFilter::allocEntries(uint32_t count) {
    mpEntries = count ? newEntries<Entry>(count) : nullptr;
    if (mpEntries)
        for (uint32_t i = 0; i < count; ++i) mpEntries[i].params.setDefaults();
    return count;
}

void uMultiBlurFilter::freeEntries() {
    if (!mpEntries) return;
    for (uint32_t i = 0; i < mDrawNum; ++i) {
        RadialBlurParams& p = mpEntries[i].params;
        // Each slot owns one reference to its mask, kept across frames and given back here.
        if (p.MaskTexture) p.MaskTexture->release();
        p.MaskTexture = nullptr;
        p.releaseTargets();
    }
    mpEntries.reset();
}

uMultiFilter::PassRecord* uMultiBlurFilter::getEntry(uint32_t i) {
    return mpEntries ? &mpEntries[i].record : nullptr;
}

// Measures each axis separately from the screen centre and multiplies the two ramps. With
// mCenter.x 0.8, mStartW 0.2 and mEndW 0.4, dx is 0.3 and the horizontal factor is 0.1 / 0.2 =
// 0.5.
float uMultiBlurFilter::screenFade(const RadialBlurParams& p, float s) {
    const float dx = std::fabs(0.5f - p.mCenter.x), dy = std::fabs(0.5f - p.mCenter.y);
    // Not-a-number ranges or centres compare false and so fall through to a weight of 0 below.
    if (!(dx <= p.mEndW) || !(dy <= p.mEndH)) return 0.0f;
    if (dy > p.mStartH) {
        if (!(p.mStartH < p.mEndH)) return 0.0f;
        s *= (p.mEndH - dy) / (p.mEndH - p.mStartH);
    }
    if (dx > p.mStartW) {
        if (!(p.mStartW < p.mEndW)) return 0.0f;
        s *= (p.mEndW - dx) / (p.mEndW - p.mStartW);
    }
    return s;
}

float uMultiBlurFilter::getEntryWeight(const cDraw& d, uint32_t i) {
    const Entry& e = mpEntries[i];
    const RadialBlurParams& p = e.params;
    float s = baseWeight(d, e.record);
    if (s == 0.0f) return 0.0f;
    switch (p.mMode) {
    case 0:
    case 3: return screenFade(p, s);
    case 1:
    case 2:
    case 4:
    case 5:
        s = worldFade(d, p.mWPos, p.mStartZ, p.mEndZ, s);
        if (p.mAngleFade)
            s *= directionFade(d, p.mWPos, p.mAngleFadeMin, p.mAngleFadeStart, p.mAngleFadeEnd,
                               p.mAngleFadeBothSides != 0, p.mAngleFadeWeaker != 0, p.mFadeDirection);
        if (p.edgeFade()) s *= filter::computeScreenEdgeFade(d, p.mEdgeFadeMin, p.mEdgeFadeMargin, p.mWPos);
        return s;
    default: return 0.0f;
    }
}

int32_t uMultiBlurFilter::getEntryDepth(const float plane[4], uint32_t i) {
    const RadialBlurParams& p = mpEntries[i].params;
    // Screen-placed blurs have no world position; depth 0 puts them level with or ahead of
    // world-placed ones of equal keys.
    return p.mMode == 0 || p.mMode == 3 ? 0 : depthOf(plane, p.mWPos);
}

void uMultiBlurFilter::drawEntry(cDraw& d, uint32_t i, float strength) {
    RadialBlurParams& p = mpEntries[i].params;
    if (!d.getScene() || !hasResources(p)) return;
    drawRadialBlur(d, *this, p, strength);
}

bool uMultiBlurFilter::addEntry(const PassRecord& record, const RadialBlurParams& params,
                                rTexture* mask) {
    if (mEntry == mDrawNum || !getEntry(mEntry)) return false;
    Entry& e = mpEntries[mEntry];
    const bool rebuild = otherSource(e.record, record) && !hasResources(e.params);
    if (rebuild) e.params.releaseTargets();
    e.record = record;
    e.params.assign(params);
    if (rebuild) e.params.createTargets(this);
    // Handing in the mask the slot already holds leaves the reference count alone, so repeating an
    // entry every frame does not pile up references. A null mask drops the held one.
    if (mask != e.params.MaskTexture) {
        if (mask) mask->addRef();
        if (e.params.MaskTexture) e.params.MaskTexture->release();
        e.params.MaskTexture = mask;
    }
    ++mEntry;
    return true;
}
