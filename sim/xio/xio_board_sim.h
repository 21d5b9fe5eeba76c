// A simulated pair of XIO boards behind the board driver, scripted by tests: switches, coins,
// status values, and failures of chosen driver calls. Every register access is logged.
//
// Input word 0 carries the switches in the boards' layout: bit 6 test, bit 7 the second system
// bit, then for the first player (even bits) and the second (odd bits) from bit 4/5: start,
// service (bits 2/3), up, down, left, right and pushes 1-8 (bits 8/9 .. 30/31).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/io/board_driver.h"

namespace sim {

enum class XioSwitch : uint8_t {
    kStart,
    kService,
    kUp,
    kDown,
    kLeft,
    kRight,
    kPush1,
    kPush2,
    kPush3,
    kPush4,
    kPush5,
    kPush6,
    kPush7,
    kPush8,
};

// Bit of input word 0 for a player (0 or 1) and a switch.
uint32_t xioSwitchBit(uint32_t player, XioSwitch sw);
inline constexpr uint32_t kXioTestBit = 1u << 6;

struct XioAccess {
    bool write;
    uint32_t reg;
    uint32_t value;  // value written or read (0 for failed reads)
    bool failed;
};

class XioBoardSim final : public XioRegisterBoard {
public:
    static constexpr uint32_t kAnyRegister = 0xFFFFFFFFu;

    void press(uint32_t board, uint32_t player, XioSwitch sw);
    void release(uint32_t board, uint32_t player, XioSwitch sw);
    void setTest(uint32_t board, bool on);
    // Adds coins to a counter.
    void insertCoin(uint32_t board, uint32_t slot, uint32_t count = 1);

    // The next open fails with `error`.
    void failOpen(uint32_t error) { mOpenError = error; }
    void failClose(uint32_t error) { mCloseError = error; }
    // The register access number `skip` from now (0: the next one) to `reg` (kAnyRegister for
    // any) fails with `error`; a failed write changes nothing.
    void failAccess(uint32_t reg, uint32_t skip = 0, uint32_t error = kBoardErrorBadRegister);
    // The first access of the next exchange (board 0's status read) fails.
    void failNextExchange() { failAccess(kXioStatusRegister0); }

    uint32_t open(uint32_t device, uint32_t* handle, uint32_t* error) override;
    uint32_t close(uint32_t handle, uint32_t* error) override;
    uint32_t readRegister(uint32_t handle, uint32_t reg, uint32_t* value, uint32_t* error) override;
    uint32_t writeRegister(uint32_t handle, uint32_t reg, uint32_t value, uint32_t* error) override;

    std::vector<XioAccess> mLog;
    uint32_t mOpens = 0;
    uint32_t mCloses = 0;

private:
    static constexpr uint32_t kXioStatusRegister0 = 0x4000;
    bool takeFailure(uint32_t reg, uint32_t* error, uint32_t* code);

    uint32_t mOpenError = 0;
    uint32_t mCloseError = 0;
    bool mFailArmed = false;
    uint32_t mFailRegister = 0;
    uint32_t mFailSkip = 0;
    uint32_t mFailError = 0;
};

}  // namespace sim
