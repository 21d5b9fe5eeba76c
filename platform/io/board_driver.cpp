/*
 * Serves register reads and writes from arrays in memory. A call first checks the handle, then
 * finds the board and register group that the address falls in and turns the offset into an array
 * index. Only one handle can be open at a time, and open() must succeed before the other calls do.
 * Each path ends in fail() or done(), so the returned code and the one stored through `error`
 * agree.
 */
#include "platform/io/board_driver.h"

#include "platform/io/xio.h"

namespace {

// `error` may be null; the caller still gets the code as the return value.
uint32_t fail(uint32_t code, uint32_t* error) {
    if (error != nullptr) *error = code;
    return code;
}

uint32_t done(uint32_t* error) {
    if (error != nullptr) *error = 0;
    return 0;
}

}  // namespace

uint32_t XioRegisterBoard::open(uint32_t device, uint32_t* handle, uint32_t* error) {
    if (device != kDevice) return fail(kBoardErrorNoDevice, error);
    if (mOpen) return fail(kBoardErrorBusy, error);
    if (handle == nullptr) return fail(kBoardErrorBadRegister, error);
    // Set after all checks, so a refused open leaves the board closed.
    mOpen = true;
    *handle = kHandle;
    return done(error);
}

uint32_t XioRegisterBoard::close(uint32_t handle, uint32_t* error) {
    if (!mOpen || handle != kHandle) return fail(kBoardErrorBadHandle, error);
    mOpen = false;
    return done(error);
}

uint32_t XioRegisterBoard::readRegister(uint32_t handle, uint32_t reg, uint32_t* value,
                                        uint32_t* error) {
    if (!mOpen || handle != kHandle) return fail(kBoardErrorBadHandle, error);
    if (value == nullptr) return fail(kBoardErrorBadRegister, error);
    // One word serves both boards, so it is matched before the loop over them.
    if (reg == kXioDeviceWordRegister) {
        *value = mDeviceWord;
        return done(error);
    }
    for (uint32_t b = 0; b < kBoards; ++b) {
        if (reg == kXioStatusRegister[b]) {
            // The hook runs first so that a derived board can change mStatus in time for this
            // read.
            onStatusRead(b);
            *value = mStatus[b];
            return done(error);
        }
        const uint32_t base = kXioBoardBase[b];
        // Four 32-bit words: byte offsets 0, 4, 8 and 12 give indexes 0 to 3.
        if (reg >= base + kXioInputOffset && reg < base + kXioInputOffset + 16 && reg % 4 == 0) {
            *value = mInput[b][(reg - base - kXioInputOffset) / 4];
            return done(error);
        }
        if (reg >= base + kXioOutputOffset && reg < base + kXioOutputOffset + 16 && reg % 4 == 0) {
            *value = mOutput[b][(reg - base - kXioOutputOffset) / 4];
            return done(error);
        }
        if (reg == base + kXioCoinOffset || reg == base + kXioCoinOffset + 4) {
            // Bit 31 carries the condition and the rest the count, so 5 coins with the condition
            // set read as 0x80000005.
            const uint32_t c = (reg - base - kXioCoinOffset) / 4;
            *value = (mCoinCount[b][c] & 0x7FFFFFFFu) | (mCoinCondition[b][c] ? 0x80000000u : 0);
            return done(error);
        }
    }
    return fail(kBoardErrorBadRegister, error);
}

uint32_t XioRegisterBoard::writeRegister(uint32_t handle, uint32_t reg, uint32_t value,
                                         uint32_t* error) {
    if (!mOpen || handle != kHandle) return fail(kBoardErrorBadHandle, error);
    for (uint32_t b = 0; b < kBoards; ++b) {
        if (reg == kXioStatusRegister[b]) {
            // Only 0 may be written; it is counted as an acknowledgement and leaves mStatus as it
            // is.
            if (value != 0) return fail(kBoardErrorBadRegister, error);
            ++mStatusAcks[b];
            return done(error);
        }
        const uint32_t base = kXioBoardBase[b];
        if (reg >= base + kXioOutputOffset && reg < base + kXioOutputOffset + 16 && reg % 4 == 0) {
            mOutput[b][(reg - base - kXioOutputOffset) / 4] = value;
            return done(error);
        }
        if (reg == base + kXioCoinOffset || reg == base + kXioCoinOffset + 4) {
            // The value is added: -n takes n coins, never below zero.
            const uint32_t c = (reg - base - kXioCoinOffset) / 4;
            // The sum is taken in 64 bits so that it can pass either limit before it is clamped.
            // Writing 0xFFFFFFFE means -2: a count of 5 becomes 3, and a count of 1 becomes 0.
            const int64_t next =
                static_cast<int64_t>(mCoinCount[b][c] & 0x7FFFFFFFu) + static_cast<int32_t>(value);
            mCoinCount[b][c] = next < 0            ? 0
                               : next > 0x7FFFFFFF ? 0x7FFFFFFFu
                                                   : static_cast<uint32_t>(next);
            return done(error);
        }
    }
    // Input words and the device word end here too, as they can only be read.
    return fail(kBoardErrorBadRegister, error);
}
