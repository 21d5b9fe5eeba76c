// Local inter-process objects shared with a service on the same machine, the stand-ins for
// named events, a named file mapping with its named mutex, named pipes and a registry key.
//
// Every object lives as a file in one run directory (mode 0700, see
// SingleInstance::prepareRunDirectory). An object name becomes a file name through
// ipcFileName. Events and the shared memory are files mapped shared by every process that opens
// them; the mutexes inside are robust and process-shared, so a process that dies holding one
// leaves it to the next locker, who takes it and is told (LockResult::Recovered). The command
// pipe is a FIFO written non-blocking: with no reader, or a reader that does not drain it, a
// write fails at once and never waits. Registry values are a small "name=value" text file,
// rewritten whole and atomically.
//
// Threads: an object is used by one thread at a time; the processes sharing it may be many.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "os/thread/wait.h"

namespace os {

// The file name an object name stands for: the part after the last '\' when the name is a pipe
// path ("\\.\pipe\name"), else the whole name; characters other than letters, digits, '.', '-'
// and '_' become '_'. Empty names, "." and ".." give "_".
std::string ipcFileName(const char* name);

// Outcome of taking a shared lock.
enum class LockResult : uint8_t {
    Locked,     // taken
    Recovered,  // taken from a process that died holding it; the guarded data may be half-written
    Timeout,    // another holder kept it past the time-out
    Failed,     // not open, or the lock can no longer be used
};

inline bool isLocked(LockResult r) { return r == LockResult::Locked || r == LockResult::Recovered; }

// A region of a shared file mapped into this process, created or opened by name. The creator
// initialises it before anyone else may use it; an opener waits (bounded) for that.
class SharedRegion {
public:
    SharedRegion() = default;
    ~SharedRegion() { close(); }
    SharedRegion(const SharedRegion&) = delete;
    SharedRegion& operator=(const SharedRegion&) = delete;

    // Creates or opens the file `path` of `size` bytes (after an internal header). `init` runs
    // once, in the creating process, on the zeroed payload with `arg`. *created (may be null)
    // tells which happened.
    bool open(const std::string& path, size_t size, void (*init)(void* payload, const void* arg),
              const void* arg, bool* created);
    void close();
    bool isOpen() const { return mBase != nullptr; }
    void* payload() const;

private:
    void* mBase = nullptr;
    size_t mMapped = 0;
};

// A named event shared between processes: manual reset (stays set until reset) or auto reset
// (a successful wait clears it). The mode and initial state count only for the creator.
class NamedEvent {
public:
    NamedEvent() = default;
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    bool open(const std::string& runDir, const char* name, bool manualReset, bool initiallySet);
    void close() { mRegion.close(); }
    bool isOpen() const { return mRegion.isOpen(); }
    // set, reset and wait fail (false, WaitResult::Failed) when the event is not open or a
    // peer keeps the event's own short lock for longer than a second.
    bool set();
    bool reset();
    // Signalled when set within `timeoutMs` (0 polls; kInfinite waits for ever).
    WaitResult wait(uint32_t timeoutMs);

private:
    SharedRegion mRegion;
};

// A named mutex shared between processes; robust (see the file comment). Not recursive.
class SharedMutex {
public:
    SharedMutex() = default;
    SharedMutex(const SharedMutex&) = delete;
    SharedMutex& operator=(const SharedMutex&) = delete;

    bool open(const std::string& runDir, const char* name);
    void close() { mRegion.close(); }
    bool isOpen() const { return mRegion.isOpen(); }
    // 0 tries once; kInfinite waits for ever.
    LockResult lock(uint32_t timeoutMs);
    void unlock();

private:
    SharedRegion mRegion;
};

// A named block of shared memory, zeroed when created.
class SharedMemory {
public:
    SharedMemory() = default;
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    bool open(const std::string& runDir, const char* name, size_t size);
    void close() { mRegion.close(); mSize = 0; }
    bool isOpen() const { return mRegion.isOpen(); }
    uint8_t* data() const { return static_cast<uint8_t*>(mRegion.payload()); }
    size_t size() const { return mSize; }

private:
    SharedRegion mRegion;
    size_t mSize = 0;
};

// Results of a pipe operation.
enum class PipeResult : uint8_t {
    Done,
    NoReader,  // nobody reads the pipe (ENXIO at open, EPIPE at write)
    Full,      // the reader does not drain it: nothing was written
    Missing,   // no such pipe
    Failed,    // anything else (not a FIFO, not open, ...)
    Timeout,   // nothing arrived, or no room was made, in time
    TooLong,   // a message larger than the buffer arrived (and was dropped)
};

// The writing end of a named FIFO. Never blocks.
class PipeWriter {
public:
    PipeWriter() = default;
    ~PipeWriter() { close(); }
    PipeWriter(const PipeWriter&) = delete;
    PipeWriter& operator=(const PipeWriter&) = delete;

    PipeResult open(const std::string& runDir, const char* name);
    void close();
    bool isOpen() const { return mFd >= 0; }
    // Writes all `size` bytes (at most the pipe's atomic size) in one write, or nothing.
    PipeResult write(const void* data, size_t size);

private:
    int mFd = -1;
};

// The reading end of a named FIFO: creates it (replacing a stale file of that name) and keeps
// it open, so that writers can open it.
class PipeReader {
public:
    PipeReader() = default;
    ~PipeReader() { close(); }
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    bool create(const std::string& runDir, const char* name);
    // Closes and removes the FIFO.
    void close();
    bool isOpen() const { return mFd >= 0; }
    // Reads what is there, waiting up to `timeoutMs` for the first byte; answers the byte
    // count (0 on time-out or error).
    size_t read(void* buffer, size_t capacity, uint32_t timeoutMs);

private:
    int mFd = -1;
    int mKeepFd = -1;  // a writer end of our own, so that read never sees end of file
    std::string mPath;
};

// Sequenced-packet Unix sockets at a full path, non-blocking and close-on-exec: the descriptor,
// or -1 with errno set (ENAMETOOLONG when the path does not fit a socket address). The connect
// never waits. The listener is owner-only and replaces a socket file left by an earlier one;
// anything else at the path is left alone (EEXIST).
int connectLocalSocket(const std::string& path);
int listenLocalSocket(const std::string& path, int backlog);

// One end of a local message pipe, the stand-in for a duplex named pipe: an AF_UNIX
// SOCK_SEQPACKET socket named in the run directory. Messages keep their boundaries; every wait
// is bounded by the time-out given; a peer that went away gives NoReader, never a signal.
class MessagePipe {
public:
    MessagePipe() = default;
    ~MessagePipe() { close(); }
    MessagePipe(const MessagePipe&) = delete;
    MessagePipe& operator=(const MessagePipe&) = delete;

    // Connects to the listener of `name`: Done, Missing (no such pipe), NoReader (nobody
    // listens) or Failed. Never waits.
    PipeResult connect(const std::string& runDir, const char* name);
    void close();
    bool isOpen() const { return mFd >= 0; }
    // Sends one message of at most kMessagePipeMax bytes, waiting up to `timeoutMs` for room.
    PipeResult send(const void* data, size_t size, uint32_t timeoutMs);
    // Receives one message, waiting up to `timeoutMs` for it; its size goes to *size.
    PipeResult receive(void* buffer, size_t capacity, size_t* size, uint32_t timeoutMs);
    // Drops every message that already waits (a late answer to an earlier request).
    void discardInput();

    static constexpr size_t kMessagePipeMax = 4096;

private:
    friend class MessagePipeListener;
    int mFd = -1;
};

// The listening end of a local message pipe: creates the socket file (replacing a stale one)
// and hands each client that connects its own MessagePipe.
class MessagePipeListener {
public:
    MessagePipeListener() = default;
    ~MessagePipeListener() { close(); }
    MessagePipeListener(const MessagePipeListener&) = delete;
    MessagePipeListener& operator=(const MessagePipeListener&) = delete;

    bool create(const std::string& runDir, const char* name);
    // Closes and removes the socket file.
    void close();
    bool isOpen() const { return mFd >= 0; }
    // Waits up to `timeoutMs` for a client; true with `pipe` connected to it.
    bool accept(MessagePipe* pipe, uint32_t timeoutMs);
    const std::string& getPath() const { return mPath; }

private:
    int mFd = -1;
    std::string mPath;
};

// A registry key kept as "<runDir>/<key with '\' as '_'>.reg": one "Name=value" line per
// 32-bit value (decimal, signed). Lines that do not parse are ignored when reading and dropped
// at the next write. Writers of a key, in any process, take turns through an exclusive lock on
// "<key file>.lock": each rewrite reads the file afresh and writes it under the lock, so values
// written by others are kept. A writer that does not get its turn within a second fails.
class RegistryKey {
public:
    // Opens the key; with `create` a missing key is created empty. False when it cannot be
    // opened (no run directory, or missing without `create`).
    bool open(const std::string& runDir, const char* keyPath, bool create);
    bool isOpen() const { return mOpen; }
    // False when the value is missing.
    bool readValue(const char* name, uint32_t* value) const;
    // Writes the key's file anew with the value set; false when it could not be written, or
    // another writer kept its turn past the bound.
    bool writeValue(const char* name, uint32_t value);
    const std::string& getPath() const { return mPath; }

private:
    bool load();

    bool mOpen = false;
    std::string mPath;
    std::map<std::string, uint32_t> mValues;
};

// Parses registry file text into values (exposed for tests and fuzzing).
void parseRegistryText(const char* text, size_t size, std::map<std::string, uint32_t>* out);

}  // namespace os
