// The I/O object: the cabinet's switches, coins and card readers as both programs see them.
//
// Each frame `update` exchanges one record with the XIO boards (switch words, coin counters,
// coin decrements) and, when the JVS bus is idle, queues node 0's request and each card
// reader's commands and asks the bus worker for one transfer; it never waits for the bus.
//
// The JVS port is a setting (os::serialPortPath): with no device configured for it, or none
// present, the cabinet has no bus (and so no card readers), which is not an error. With no
// board driver configured, the default board the XIO library knows (the desktop board, when
// linked) is used.
//
// Results: 0 done, 1 or 2 bad argument, 3 not ready or busy, 4 nothing to report, 6 failure,
// -1 error status. Slots run on the owner's thread; the bus reply callback on the JVS worker.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/io/rfid_reader.h"
#include "platform/io/xio.h"

extern const char kRkvIOVersion[];

struct RkvIOBoardInfo {
    int32_t playersPerBoard;    // 2
    int32_t switchesPerPlayer;  // 16
    int32_t coinSlots;          // 2
    int32_t reserved[2];        // 0
};

// Settings beyond the port name and flags.
struct RkvIOSettings {
    RFIDPipeSettings cardPipe;  // the software card reader's pipe (flag bit 1)
};

class IRkvIO {
public:
    virtual ~IRkvIO() = default;
    virtual int open() = 0;
    virtual int close() = 0;
    virtual int getStatus() = 0;
    virtual int getBoardCount() = 0;
    virtual int getBoardInfo(int board, RkvIOBoardInfo* info) = 0;
    virtual int update() = 0;
    virtual void release() = 0;
    virtual int getSwitchRecord(int side, uint8_t* out16) = 0;
    virtual int getTestSwitch(int side) = 0;
    virtual uint32_t getSwitchWord(int index) = 0;
    // Player 0-3's 16-bit JVS switch word (bit 15 start, 14 service, 13-10 up, down, left,
    // right, 9-4 buttons 1-6); 0 for other players.
    int getSwitches(int player) { return int(getSwitchWord(player) & 0xFFFFu); }
    virtual int getNode0Value() = 0;
    virtual int getCoinCount(int board, int slot) = 0;
    virtual int getCoinCondition(int board, int slot) = 0;
    virtual int requestCoinDecrease(int board, int slot, uint16_t amount) = 0;
    virtual int getCoinDecreaseState(int board, int slot) = 0;
    virtual void setSideSwap(uint8_t swap) = 0;
    virtual uint8_t getSideSwap() = 0;
    virtual void setSideDetectMode(int mode) = 0;
    virtual int getSideDetectMode() = 0;
    virtual void restartSideDetect() = 0;
    virtual int sendNode0Word(uint16_t value) = 0;
    virtual int getCardBusy(int side) = 0;
    virtual int getCardResult(int side) = 0;
    virtual int startCardDetect(int side, uint32_t timeoutMs) = 0;
    virtual int getCardId(int side, uint8_t* out16) = 0;
    virtual int startCardConfirm(int side, const uint8_t* id, uint32_t timeoutMs) = 0;
    virtual int getCardData(int side, uint8_t* out16) = 0;
    virtual int startCardRead(int side, uint32_t timeoutMs) = 0;
    virtual int setCardAck(int side) = 0;
    virtual int cancelCard(int side) = 0;
    // Why getStatus answers -1, as one line naming what failed (the board, the port and the bus
    // step); empty while it does not.
    virtual std::string describeError() = 0;
};

// Switch records and words, card requests and the side swap; the boards are the subclass's.
// Sides other than 0 and 1 are refused: 2 from the slots that answer a code, 0 from
// getCardBusy and getTestSwitch, 1 (I/O error) from getCardResult.
class RkvIO : public IRkvIO {
public:
    RkvIO();
    ~RkvIO() override;

    int update() override;
    int getSwitchRecord(int side, uint8_t* out16) override;
    int getTestSwitch(int side) override;
    uint32_t getSwitchWord(int index) override;
    int getNode0Value() override { return mNode0Value; }
    int getCoinCount(int board, int slot) override { return doGetCoinCount(board, slot); }
    int getCoinCondition(int board, int slot) override { return doGetCoinCondition(board, slot); }
    int requestCoinDecrease(int board, int slot, uint16_t amount) override {
        return doRequestCoinDecrease(board, slot, amount);
    }
    int getCoinDecreaseState(int board, int slot) override {
        return doGetCoinDecreaseState(board, slot);
    }
    void setSideSwap(uint8_t swap) override { mSideSwap = swap; }
    uint8_t getSideSwap() override { return mSideSwap; }
    void setSideDetectMode(int mode) override { mSideDetectMode = mode; }
    int getSideDetectMode() override { return mSideDetectMode; }
    void restartSideDetect() override;
    int getCardBusy(int side) override;
    int getCardResult(int side) override;
    int startCardDetect(int side, uint32_t timeoutMs) override;
    int getCardId(int side, uint8_t* out16) override;
    int startCardConfirm(int side, const uint8_t* id, uint32_t timeoutMs) override;
    int getCardData(int side, uint8_t* out16) override;
    int startCardRead(int side, uint32_t timeoutMs) override;
    int setCardAck(int side) override;
    int cancelCard(int side) override;

    virtual int poll() = 0;
    virtual int doGetCoinCount(int board, int slot) = 0;
    virtual int doGetCoinCondition(int board, int slot) = 0;
    virtual int doRequestCoinDecrease(int board, int slot, uint16_t amount) = 0;
    virtual int doGetCoinDecreaseState(int board, int slot) = 0;

    // The reader's side of a card request record (tests and the reply callback).
    RFIDReader* getReader() const { return mpReader.get(); }
    const RFIDRequest& getCardRequest(int side) const { return mCard[side & 1]; }

protected:
    // The record index of a side after the swap; -1 for a side that does not exist.
    int mapSide(int side);

    uint8_t mSwitchRecord[2][16] = {};
    uint32_t mSwitchWord[4] = {};
    int32_t mNode0Value = -1;
    std::unique_ptr<RFIDReader> mpReader;
    RFIDRequest mCard[2] = {};
    int32_t mSideDetectMode = 0;
    uint8_t mSideDetectPending = 1;
    uint8_t mSideSwap = 0;
};

class RkvIO_FastIO final : public RkvIO {
public:
    static constexpr uint32_t kFlagNoBus = 0x1;       // the JVS port is not opened
    static constexpr uint32_t kFlagPipeReader = 0x2;  // the card reader behind the pipe

    RkvIO_FastIO(const char* portName, uint32_t flags, const RkvIOSettings& settings);
    ~RkvIO_FastIO() override;

    int open() override;
    int close() override;
    int getStatus() override;
    int getBoardCount() override;
    int getBoardInfo(int board, RkvIOBoardInfo* info) override;
    void release() override;
    int sendNode0Word(uint16_t value) override;
    int poll() override;
    int doGetCoinCount(int board, int slot) override;
    int doGetCoinCondition(int board, int slot) override;
    int doRequestCoinDecrease(int board, int slot, uint16_t amount) override;
    int doGetCoinDecreaseState(int board, int slot) override;
    void setOutputWord(int board, uint32_t value);
    std::string describeError() override;

    bool isBusOpen() const { return mBusOpen != 0; }
    // The last successful exchange (after a failed one, its counts less the coins asked for
    // since) and what the next exchange will hand the boards.
    const XIO_RECORD& getSnapshot() const { return mSnapshot; }
    const XIO_RECORD& getRequest() const { return mRequest; }

private:
    bool boardReady(int board) const;
    // One exchange of an all-zero record, its outcome ignored (the boards' first cycle).
    static void exchangeZeroRecord();
    // After a failed exchange: the kept counts less the coins asked for since the last poll.
    void forgetCoinsAsked();

    XIO_RECORD mSnapshot = {};
    XIO_RECORD mRequest = {};
    int32_t mAsked[2][2] = {};  // coins asked for since the last poll, per board and counter
    uint8_t mBusOpen = 0;
    uint8_t mOpened = 0;
    uint32_t mFlags;
    std::string mPortName;
    RkvIOSettings mSettings;
    int32_t mSetupPending = 0;
    int32_t mPolled = 0;
    int32_t mFirstBoardCount = -1;
    int32_t mChangedBoardCount = -1;  // the board count that differed from the first
    uint8_t mBoardCountChanged = 0;
    std::string mOpenError;  // why the last open failed
};

// "RkvIO version 2.13".
const char* getRkvIOVersion();
// Creates the I/O object for a JVS port name ("COM2") and becomes the current one; null when
// it cannot be allocated. Flags: RkvIO_FastIO::kFlagNoBus, kFlagPipeReader.
RkvIO_FastIO* createRkvIO(const char* portName, uint32_t flags,
                          const RkvIOSettings& settings = RkvIOSettings());
// The current I/O object, null when none.
RkvIO_FastIO* getCurrentRkvIO();
// The JVS bus reply callback (JVS worker thread): replies go to the object whose bus is open;
// with none, the report byte is taken (1).
int rkvio_jvs_reply(uint8_t node, const uint8_t* command, const uint8_t* reply);
