// A check for tests of savers: a save into a stream that takes the file only in part fails.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/core/jx_stream_test_support.h"

// Whether a saver that writes `whole` fails into blocks of 0, `small`, half and all but one of
// its bytes, and saves the same bytes into a block of their size.
template <class Save>
testing::AssertionResult savesOnlyWhole(const std::vector<uint8_t>& whole, uint32_t small,
                                        Save save) {
    const uint32_t full = uint32_t(whole.size());
    for (uint32_t room : {0u, small, full / 2, full - 1})
        if (saveIntoFixedBlock(room, save).saved)
            return testing::AssertionFailure()
                   << "saved into " << room << " of " << full << " bytes";
    const FixedBlockSave all = saveIntoFixedBlock(full, save);
    if (!all.saved) return testing::AssertionFailure() << "not saved into a block of its size";
    if (all.bytes != whole) return testing::AssertionFailure() << "saved other bytes";
    return testing::AssertionSuccess();
}
