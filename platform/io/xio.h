// XIO board access: plain functions over the I/O boards' driver (board_driver.h). Once per
// frame the owner exchanges one record with both boards: status, input words, output words
// and coin counters.
//
// Register map (32-bit; base 0x4100 for board 0, 0x4180 for board 1):
//   0x0400                  device word, read at open
//   0x4000 / 0x4004         status of board 0 / 1; written with 0 to acknowledge
//   base + 0x00 .. 0x0C     output words 0-3
//   base + 0x20 .. 0x2C     input words 0-3
//   base + 0x40, 0x44       coin counters 0, 1: bit 31 condition, bits 0-30 count; written
//                           with -n to take n coins
//
// Functions answer 1 for success and 0 for failure unless stated. One library per process,
// game thread only.
#pragma once

#include <cstdint>

class BoardDriver;

extern const char kXioLibraryVersion[];

inline constexpr uint32_t kXioDeviceWordRegister = 0x0400;
inline constexpr uint32_t kXioStatusRegister[2] = {0x4000, 0x4004};
inline constexpr uint32_t kXioBoardBase[2] = {0x4100, 0x4180};
inline constexpr uint32_t kXioOutputOffset = 0x00;
inline constexpr uint32_t kXioInputOffset = 0x20;
inline constexpr uint32_t kXioCoinOffset = 0x40;

// Decoded status bits.
inline constexpr uint32_t kXioStatusPresent = 0x100;  // byte 0 non-zero (else 0x001)
inline constexpr uint32_t kXioStatusAbsent = 0x001;
inline constexpr uint32_t kXioStatusByte1 = 0x004;
inline constexpr uint32_t kXioStatusReady = 0x200;  // byte 2 non-zero (else 0x002)
inline constexpr uint32_t kXioStatusNotReady = 0x002;

// Coin word: bit 15 the counter's condition bit, bits 0-13 the count (at most 0x3FFF).
inline constexpr uint16_t kXioCoinCondition = 0x8000;
inline constexpr uint16_t kXioCoinCountMax = 0x3FFF;

struct XIO_BOARD {
    uint32_t input[4];         // filled from the input registers
    uint32_t output[4];        // written to the output registers
    uint16_t coin[2];          // filled from the coin counters
    int16_t coinDecrement[2];  // set by the caller; applied, then reset to 0
    uint32_t status;           // decoded status
};
static_assert(sizeof(XIO_BOARD) == 44);

struct XIO_RECORD {
    XIO_BOARD board[2];
};

// The driver the library opens; null leaves xio_open failing. Refused (false) while open.
bool xio_set_board_driver(BoardDriver* driver);
BoardDriver* xio_get_board_driver();
// The board used when none is configured: a function that installs it (the desktop board
// registers one when linked) and answers the driver in use. Null: none.
using XioDefaultBoard = BoardDriver* (*)();
void xio_set_default_board(XioDefaultBoard install);
// With no driver configured, installs the default board. Answers the driver in use (null when
// there is none).
BoardDriver* xio_use_default_board();

// Decoded status of a raw status value.
uint32_t xio_decode_status(uint32_t raw);

// Opens the driver on device 1, reads the device word and both status registers.
int xio_open();
// Closes the driver; 0 (nothing changed) when the driver refuses.
int xio_close();
int xio_read_register(uint32_t reg, uint32_t* value);
int xio_write_register(uint32_t reg, uint32_t value);
// One exchange with both boards. On failure the fields handled before the failing access
// hold their new values and the decrements not yet written stay in the record.
int xio_exchange(XIO_RECORD* record);
// Adds the decrements still held by `sent` (a record whose exchange failed) to `request`, so
// that the next exchange takes them; decrements the boards already took are not in `sent`.
void xio_return_decrements(const XIO_RECORD* sent, XIO_RECORD* request);
uint32_t xio_get_last_error();
uint32_t xio_get_device_word();
// Raw status of board 0 or 1 as last read; -1 for any other index.
int32_t xio_get_board_status(int board);
