/*
 * Keeps one radial-blur filter running on the unit's own move line and queues a fixed and a
 * circling blur on it. moveLate advances the frame count, looks the filter up with filterOnLine,
 * builds a new one if it is gone, and otherwise fills one parameter block twice and adds it twice.
 * The count alone sets the circling centre, so the path continues unbroken when a filter is
 * replaced. The filter pointer can outlive its unit, so moveLate and the destructor use it only
 * after that lookup.
 */
#include "game/host/viewer_multi_blur.h"

#include <cmath>

#include "engine/framework/unit_system.h"
#include "engine/scene/filter_multi.h"

JX_DEFINE_CLASS(uViewerMultiBlur, cUnit, 0);

namespace viewer_multi_blur {

void movingCentre(uint32_t frame, float* x, float* y) {
    // The modulo runs on integers before the conversion to float, so the angle stays below one
    // turn and keeps its precision at large counts. Frame 60 of 240 gives a quarter turn: centre
    // (0.5, 0.62).
    const float a = 6.2831853f * float(frame % kCirclePeriod) / float(kCirclePeriod);
    *x = 0.5f + 0.18f * std::cos(a);
    *y = 0.5f + 0.12f * std::sin(a);
}

void movingBlur(uint32_t frame, RadialBlurParams& out) {
    out.setDefaults();
    float x = 0.5f, y = 0.5f;
    movingCentre(frame, &x, &y);
    out.mMode = 0;
    out.mCenter = {x, y, 0.0f, 0.0f};
    out.mSamples = 15;
    out.mBlurWidth = -0.14f;
    // The whole screen inside the fade ranges: the entry weighs its strength.
    out.mStartW = out.mStartH = 0.5f;
    out.mEndW = out.mEndH = 1.0f;
}

void fixedBlur(RadialBlurParams& out) {
    out.setDefaults();
    out.mMode = 0;
    out.mCenter = {0.3f, 0.3f, 0.0f, 0.0f};
    out.mSamples = 8;
    out.mBlurWidth = -0.05f;
    out.mStartW = out.mStartH = 0.5f;
    out.mEndW = out.mEndH = 1.0f;
}

}  // namespace viewer_multi_blur

uViewerMultiBlur::~uViewerMultiBlur() {
    if (mpFilter && filterOnLine()) mpFilter->kill();
    mpFilter = nullptr;
}

bool uViewerMultiBlur::filterOnLine() const {
    sUnit* units = sUnit::getInstance();
    sUnit::MoveLine* line = units ? units->getLine(getMoveLine()) : nullptr;
    if (!line) return false;
    // Compares addresses only, because mpFilter may point at a unit that is gone. The state is
    // read through the line's own pointer, and a filter found in another state counts as lost.
    for (const cUnit* u = line->getFirst(); u; u = u->getNext())
        if (u == mpFilter)
            return u->getState() == cUnit::kStateBorn || u->getState() == cUnit::kStateActive;
    return false;
}

void uViewerMultiBlur::moveLate() {
    ++mFrame;
    if (mpFilter && !filterOnLine()) mpFilter = nullptr;
    if (!mpFilter) {
        sUnit* units = sUnit::getInstance();
        if (!units) return;
        auto* filter = new uMultiBlurFilter();
        filter->setDrawNum(viewer_multi_blur::kEntries);
        filter->setDrawMax(viewer_multi_blur::kDrawMax);
        filter->setDrawView(getDrawView() ? getDrawView() : 1u);
        filter->setDrawFlag(true);
        filter->mPass = 5;
        // Until addUnit succeeds the filter belongs to this function, so a refusal deletes it and
        // the next frame tries again.
        if (filter->mDrawNum == 0 || !units->addUnit(getMoveLine(), filter)) {
            delete filter;
            return;
        }
        mpFilter = filter;
        // Its first move (next frame) only marks it moved: entries start then, so that one
        // frame's entries are not counted twice.
        return;
    }
    uMultiFilter::PassRecord record;
    record.mViewMask = 0x3FF;
    for (float& s : record.mStrength) s = 1.0f;
    RadialBlurParams block;
    // The weaker, fixed blur first (key 1), the moving one (key 2) drawn last.
    record.mKey1 = 1;
    record.mSource[0] = 1;
    record.mSource[1] = 0;
    record.mSource[2] = 0;
    viewer_multi_blur::fixedBlur(block);
    mpFilter->addEntry(record, block, nullptr);
    record.mKey1 = 2;
    record.mSource[0] = 2;
    viewer_multi_blur::movingBlur(mFrame, block);
    mpFilter->addEntry(record, block, nullptr);
}
