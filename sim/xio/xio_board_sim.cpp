#include "sim/xio/xio_board_sim.h"

namespace sim {

uint32_t xioSwitchBit(uint32_t player, XioSwitch sw) {
    const uint32_t p = player & 1;
    switch (sw) {
        case XioSwitch::kStart:
            return 1u << (4 + p);
        case XioSwitch::kService:
            return 1u << (2 + p);
        default:
            break;
    }
    const uint32_t index = static_cast<uint32_t>(sw) - static_cast<uint32_t>(XioSwitch::kUp);
    return 1u << (8 + 2 * index + p);
}

void XioBoardSim::press(uint32_t board, uint32_t player, XioSwitch sw) {
    mInput[board & 1][0] |= xioSwitchBit(player, sw);
}

void XioBoardSim::release(uint32_t board, uint32_t player, XioSwitch sw) {
    mInput[board & 1][0] &= ~xioSwitchBit(player, sw);
}

void XioBoardSim::setTest(uint32_t board, bool on) {
    if (on) {
        mInput[board & 1][0] |= kXioTestBit;
    } else {
        mInput[board & 1][0] &= ~kXioTestBit;
    }
}

void XioBoardSim::insertCoin(uint32_t board, uint32_t slot, uint32_t count) {
    mCoinCount[board & 1][slot & 1] += count;
}

void XioBoardSim::failAccess(uint32_t reg, uint32_t skip, uint32_t error) {
    mFailArmed = true;
    mFailRegister = reg;
    mFailSkip = skip;
    mFailError = error;
}

bool XioBoardSim::takeFailure(uint32_t reg, uint32_t* error, uint32_t* code) {
    if (!mFailArmed || (mFailRegister != kAnyRegister && mFailRegister != reg)) return false;
    if (mFailSkip > 0) {
        --mFailSkip;
        return false;
    }
    mFailArmed = false;
    if (error != nullptr) *error = mFailError;
    *code = mFailError;
    return true;
}

uint32_t XioBoardSim::open(uint32_t device, uint32_t* handle, uint32_t* error) {
    ++mOpens;
    if (mOpenError != 0) {
        const uint32_t code = mOpenError;
        mOpenError = 0;
        if (error != nullptr) *error = code;
        return code;
    }
    return XioRegisterBoard::open(device, handle, error);
}

uint32_t XioBoardSim::close(uint32_t handle, uint32_t* error) {
    ++mCloses;
    if (mCloseError != 0) {
        const uint32_t code = mCloseError;
        mCloseError = 0;
        if (error != nullptr) *error = code;
        return code;
    }
    return XioRegisterBoard::close(handle, error);
}

uint32_t XioBoardSim::readRegister(uint32_t handle, uint32_t reg, uint32_t* value,
                                   uint32_t* error) {
    uint32_t code = 0;
    if (takeFailure(reg, error, &code)) {
        mLog.push_back({false, reg, 0, true});
        return code;
    }
    code = XioRegisterBoard::readRegister(handle, reg, value, error);
    mLog.push_back({false, reg, code == 0 && value != nullptr ? *value : 0, code != 0});
    return code;
}

uint32_t XioBoardSim::writeRegister(uint32_t handle, uint32_t reg, uint32_t value,
                                    uint32_t* error) {
    uint32_t code = 0;
    if (!takeFailure(reg, error, &code)) {
        code = XioRegisterBoard::writeRegister(handle, reg, value, error);
    }
    mLog.push_back({true, reg, value, code != 0});
    return code;
}

}  // namespace sim
