// os::SerialLine: a serial port in raw mode with bounded reads and the RTS/CTS modem lines.
//
// Ports are named as the platform names them ("COM2"); the device path behind a name is a
// setting (serialPortPath). A pseudo-terminal slave opens like any port, but has no modem
// lines: RTS and CTS fail on it unless a ModemLines stand-in was attached to its path, which is
// how a bus simulator holding the master side drives the sense line.
//
// A SerialLine is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace os {

// Modem lines of a device that has none (a pseudo-terminal), supplied by whoever holds its
// other end. Called on the thread that uses the line.
class ModemLines {
public:
    virtual ~ModemLines() = default;
    // Drives RTS. False when it cannot be driven.
    virtual bool setRts(bool on) = 0;
    // 1 when CTS is on, 0 when it is off, -1 when it cannot be read.
    virtual int cts() = 0;
};

// Attaches modem lines to a device path; a SerialLine opened on that path afterwards uses them.
// Null detaches. The object must outlive every line opened with it.
void attachModemLines(const std::string& path, ModemLines* lines);

// The device path configured for a port name: a value set with setSerialPortPath, else the
// environment variable JX_SERIAL_<NAME> (e.g. JX_SERIAL_COM2), else the Linux default for
// COM1..COM4 (/dev/ttyS0../dev/ttyS3). An empty answer means no device is configured; the
// value "none" configures none.
std::string serialPortPath(const char* name);
// Sets the device path of a port name for this process; null forgets it (back to the default).
void setSerialPortPath(const char* name, const char* path);

// Line settings; raw 8-bit bytes without any flow control.
struct SerialConfig {
    uint32_t baud = 115200;     // one of the standard rates
    uint8_t dataBits = 8;       // 5..8
    bool parity = false;        // even parity when set
    uint8_t stopBits = 1;       // 1 or 2
    uint32_t readTimeoutMs = 20;  // longest wait of read() for the first byte
};

class SerialLine {
public:
    SerialLine() = default;
    ~SerialLine();
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    // Opens a device path for reading and writing, exclusively, and applies the settings;
    // pending bytes in both directions are discarded. False (with error() set, nothing left
    // open) when the path cannot be opened, is not a terminal or refuses the settings, or when
    // this line is already open.
    bool open(const char* path, const SerialConfig& config = SerialConfig());
    void close();
    bool isOpen() const { return mFd >= 0; }

    // Writes all bytes, waiting at most the write time-out for the device to take them.
    // The count written, or -1 on an error or time-out.
    int write(const uint8_t* data, size_t size);
    // Drops every byte received and not yet read.
    void discardInput();
    // Bytes waiting to be read, -1 on an error.
    int pending() const;
    // Reads up to `limit` bytes. When none wait, waits up to the read time-out for the first.
    // The count read (0 after the time-out), -1 on an error.
    int read(uint8_t* buffer, size_t limit);

    // RTS on or off. False when the device cannot drive it (see error()).
    bool setRts(bool on);
    // 1 when CTS is on, 0 off, -1 when it cannot be read (see error()).
    int cts();

    // Text of the last failure, empty when none.
    const std::string& error() const { return mError; }

private:
    bool fail(const char* what, int err);

    int mFd = -1;
    uint32_t mReadTimeoutMs = 20;
    ModemLines* mLines = nullptr;
    std::string mError;
};

// A pseudo-terminal: the master side held here, the slave side named by slavePath() for a
// SerialLine to open. The slave is kept open (in raw mode) so that the master sees no hang-up
// while no line is attached.
class PseudoTerminal {
public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool open();
    void close();
    int masterFd() const { return mMaster; }
    const std::string& slavePath() const { return mSlavePath; }

private:
    int mMaster = -1;
    int mSlave = -1;
    std::string mSlavePath;
};

}  // namespace os
