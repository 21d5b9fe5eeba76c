/*
 * Keeps one process-wide driver handle and turns register accesses into record exchanges. A driver
 * has to be set first; xio_open then takes the handle and reads both statuses, and xio_exchange
 * works only after that has succeeded. An exchange goes through status, inputs, outputs and coins
 * in that order and stops at the first access that fails. Every driver call is given lastError to
 * fill in, so the error word can still be asked for after the failing call has returned.
 */
#include "platform/io/xio.h"

#include "platform/io/board_driver.h"

const char kXioLibraryVersion[] = "XIO Libraly Version 1.08 2009/12/17";

namespace {

constexpr uint32_t kDeviceNumber = 1;

struct Library {
    BoardDriver* driver = nullptr;
    bool opened = false;
    uint32_t handle = 0;
    uint32_t lastError = 0;
    uint32_t deviceWord = 0;
    uint32_t rawStatus[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    uint32_t decodedStatus[2] = {};
};

Library gXio;
XioDefaultBoard gDefaultBoard = nullptr;

bool readRegister(uint32_t reg, uint32_t* value) {
    if (gXio.driver == nullptr) return false;
    return gXio.driver->readRegister(gXio.handle, reg, value, &gXio.lastError) == 0;
}

bool writeRegister(uint32_t reg, uint32_t value) {
    if (gXio.driver == nullptr) return false;
    return gXio.driver->writeRegister(gXio.handle, reg, value, &gXio.lastError) == 0;
}

// Packs a counter into 16 bits. For example 0x80005000 has the condition bit and a count of
// 0x5000, which is capped to 0x3FFF, giving 0xBFFF. Uncapped, a large count would spill into bits
// 14 and 15.
uint16_t coinWord(uint32_t v) {
    uint32_t count = v & 0x7FFFFFFFu;
    if (count > kXioCoinCountMax) count = kXioCoinCountMax;
    return static_cast<uint16_t>(((v >> 31) ? kXioCoinCondition : 0) | count);
}

}  // namespace

bool xio_set_board_driver(BoardDriver* driver) {
    // The handle is tested as well as the flag, because an open that failed on a register read
    // still holds a handle that this driver has to close.
    if (gXio.handle != 0 || gXio.opened) return false;
    gXio.driver = driver;
    return true;
}

BoardDriver* xio_get_board_driver() {
    return gXio.driver;
}

void xio_set_default_board(XioDefaultBoard install) {
    gDefaultBoard = install;
}

BoardDriver* xio_use_default_board() {
    // The hook's own answer is dropped, so it takes effect only by installing its driver through
    // xio_set_board_driver.
    if (gXio.driver == nullptr && gDefaultBoard != nullptr) gDefaultBoard();
    return gXio.driver;
}

uint32_t xio_decode_status(uint32_t raw) {
    uint32_t s = (raw & 0xFF) ? kXioStatusPresent : kXioStatusAbsent;
    if ((raw >> 8) & 0xFF) s |= kXioStatusByte1;
    s |= ((raw >> 16) & 0xFF) ? kXioStatusReady : kXioStatusNotReady;
    return s;
}

int xio_open() {
    gXio.opened = false;
    if (gXio.driver == nullptr) return 0;
    uint32_t handle = 0;
    if (gXio.driver->open(kDeviceNumber, &handle, &gXio.lastError) != 0) return 0;
    // Stored before the first read: readRegister passes it to the driver, and xio_close needs it
    // when a read below fails.
    gXio.handle = handle;
    if (!readRegister(kXioDeviceWordRegister, &gXio.deviceWord)) return 0;
    // All ones makes xio_get_board_status answer -1 until a status has been read.
    gXio.rawStatus[0] = gXio.rawStatus[1] = 0xFFFFFFFFu;
    for (int b = 0; b < 2; ++b) {
        if (!readRegister(kXioStatusRegister[b], &gXio.rawStatus[b])) return 0;
    }
    gXio.decodedStatus[0] = gXio.decodedStatus[1] = 0;
    gXio.opened = true;
    return 1;
}

int xio_close() {
    if (gXio.handle != 0) {
        if (gXio.driver == nullptr || gXio.driver->close(gXio.handle, &gXio.lastError) != 0) {
            return 0;
        }
        gXio.handle = 0;
    }
    gXio.opened = false;
    return 1;
}

int xio_read_register(uint32_t reg, uint32_t* value) {
    // Reading into a local leaves the caller's value untouched on failure; a null pointer still
    // performs the read.
    uint32_t v = 0;
    if (!readRegister(reg, &v)) return 0;
    if (value != nullptr) *value = v;
    return 1;
}

int xio_write_register(uint32_t reg, uint32_t value) {
    return writeRegister(reg, value) ? 1 : 0;
}

int xio_exchange(XIO_RECORD* record) {
    if (record == nullptr || !gXio.opened) return 0;
    for (int b = 0; b < 2; ++b) {
        uint32_t raw = 0;
        if (!readRegister(kXioStatusRegister[b], &raw)) return 0;
        gXio.rawStatus[b] = raw;
        if (((raw >> 16) & 0xFF) >= 3) {
            // Acknowledged before decoding, so a failed write leaves the previous decoded status
            // in place.
            if (!writeRegister(kXioStatusRegister[b], 0)) return 0;
            gXio.decodedStatus[b] = xio_decode_status(raw);
        }
        record->board[b].status = gXio.decodedStatus[b];
    }
    for (int b = 0; b < 2; ++b) {
        for (uint32_t i = 0; i < 4; ++i) {
            uint32_t v = 0;
            if (!readRegister(kXioBoardBase[b] + kXioInputOffset + 4 * i, &v)) return 0;
            record->board[b].input[i] = v;
        }
    }
    for (int b = 0; b < 2; ++b) {
        for (uint32_t i = 0; i < 4; ++i) {
            if (!writeRegister(kXioBoardBase[b] + kXioOutputOffset + 4 * i,
                               record->board[b].output[i])) {
                return 0;
            }
        }
    }
    for (int b = 0; b < 2; ++b) {
        XIO_BOARD& board = record->board[b];
        for (uint32_t c = 0; c < 2; ++c) {
            const uint32_t reg = kXioBoardBase[b] + kXioCoinOffset + 4 * c;
            if (board.coinDecrement[c] != 0) {
                // Widened before negating, so even -32768 can be negated; 5 is written as
                // 0xFFFFFFFB.
                const int32_t take = -static_cast<int32_t>(board.coinDecrement[c]);
                if (!writeRegister(reg, static_cast<uint32_t>(take))) return 0;
                // Cleared between the write and the read back: if that read fails, the coins
                // already taken are not requested again.
                board.coinDecrement[c] = 0;
            }
            uint32_t v = 0;
            if (!readRegister(reg, &v)) return 0;
            board.coin[c] = coinWord(v);
        }
    }
    return 1;
}

void xio_return_decrements(const XIO_RECORD* sent, XIO_RECORD* request) {
    if (sent == nullptr || request == nullptr) return;
    for (int b = 0; b < 2; ++b) {
        for (int c = 0; c < 2; ++c) {
            int16_t& d = request->board[b].coinDecrement[c];
            d = static_cast<int16_t>(static_cast<uint16_t>(d) +
                                     static_cast<uint16_t>(sent->board[b].coinDecrement[c]));
        }
    }
}

uint32_t xio_get_last_error() {
    return gXio.lastError;
}

uint32_t xio_get_device_word() {
    return gXio.deviceWord;
}

int32_t xio_get_board_status(int board) {
    if (board < 0 || board > 1) return -1;
    return static_cast<int32_t>(gXio.rawStatus[board]);
}
