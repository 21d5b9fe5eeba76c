#include "servicemode/zq_callback.h"

namespace zq {

void ZQTestModeInput::update(int32_t /*frameParity*/) {
    const uint32_t previous = mCurrent;
    mCurrent = readRaw();
    if (mFirstFrame) {
        mFirstFrame = 0;
        mPressed = mRepeat = mArmed = 0;
        return;
    }
    mPressed = (mCurrent ^ previous) & mCurrent;
    mRepeat = mPressed;
    // Only bits pressed while the input ran repeat: one held since the first frame stays quiet.
    mArmed = (mArmed | mPressed) & mCurrent;
    for (uint32_t i = 0; i < 32 && (mArmed >> i) != 0; ++i) {
        const uint32_t bit = 1u << i;
        if (!(mArmed & bit)) continue;
        if (mPressed & bit) {
            mCounters[i] = kRepeatDelay;
        } else if (--mCounters[i] <= 0) {
            mRepeat |= bit;
            mCounters[i] = kRepeatInterval;
        }
    }
}

}  // namespace zq
