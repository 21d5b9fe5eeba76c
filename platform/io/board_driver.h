// BoardDriver: the I/O boards' driver, four entry points over 32-bit registers.
//
// Every call answers 0 for success or a non-zero error code, which it also stores through
// `error` (0 on success). Handles are non-zero while a driver is open.
//
// XioRegisterBoard is a register file laid out as the XIO boards are (xio.h): back-ends
// derive from it and feed its inputs and coin counters.
#pragma once

#include <cstdint>

class BoardDriver {
public:
    virtual ~BoardDriver() = default;

    virtual uint32_t open(uint32_t device, uint32_t* handle, uint32_t* error) = 0;
    virtual uint32_t close(uint32_t handle, uint32_t* error) = 0;
    virtual uint32_t readRegister(uint32_t handle, uint32_t reg, uint32_t* value,
                                  uint32_t* error) = 0;
    virtual uint32_t writeRegister(uint32_t handle, uint32_t reg, uint32_t value,
                                   uint32_t* error) = 0;
};

// Error codes the register boards report.
inline constexpr uint32_t kBoardErrorNoDevice = 2;  // no board for that device number
inline constexpr uint32_t kBoardErrorBadHandle = 6;
inline constexpr uint32_t kBoardErrorBadRegister = 0x57;  // no such register or access
inline constexpr uint32_t kBoardErrorBusy = 0x4B8;        // already open

class XioRegisterBoard : public BoardDriver {
public:
    static constexpr uint32_t kBoards = 2;
    static constexpr uint32_t kDevice = 1;
    static constexpr uint32_t kHandle = 0x5810;
    // Status with byte 0 = 1 and byte 2 = 3: present and ready.
    static constexpr uint32_t kStatusReady = 0x00030001;

    uint32_t open(uint32_t device, uint32_t* handle, uint32_t* error) override;
    uint32_t close(uint32_t handle, uint32_t* error) override;
    uint32_t readRegister(uint32_t handle, uint32_t reg, uint32_t* value, uint32_t* error) override;
    uint32_t writeRegister(uint32_t handle, uint32_t reg, uint32_t value, uint32_t* error) override;

    bool isOpen() const { return mOpen; }

    // Register contents.
    uint32_t mDeviceWord = 0x00010108;
    uint32_t mStatus[kBoards] = {kStatusReady, kStatusReady};
    uint32_t mInput[kBoards][4] = {};
    uint32_t mOutput[kBoards][4] = {};
    uint32_t mCoinCount[kBoards][2] = {};  // 0..0x7FFFFFFF
    bool mCoinCondition[kBoards][2] = {};  // bit 31 of the counter register
    uint32_t mStatusAcks[kBoards] = {};    // writes of 0 to the status registers

protected:
    // Called when board `board`'s status register is read, before its value is taken.
    virtual void onStatusRead(uint32_t board) { (void)board; }

private:
    bool mOpen = false;
};
