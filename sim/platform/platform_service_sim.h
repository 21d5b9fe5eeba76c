// The platform's local service as the game's link sees it: the two named events, the shared
// status block with its mutex, the command pipe (read by a thread of its own) and the registry
// key. It can be absent (not started), stalled (keeps the block's mutex and stops draining the
// pipe) or write malformed bytes into the status block.
//
// All members may be called from any thread while the service runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/link/platform_link.h"
#include "platform/link/platform_link_bytes.h"

namespace sim {

class PlatformServiceSim {
public:
    explicit PlatformServiceSim(const RkvLinkSettings& settings);
    ~PlatformServiceSim();
    PlatformServiceSim(const PlatformServiceSim&) = delete;
    PlatformServiceSim& operator=(const PlatformServiceSim&) = delete;

    // Creates or opens the shared objects, clears the release event and the status byte left
    // by an earlier run, and starts reading the pipe.
    bool start();
    void stop();
    const std::string& getRunDirectory() const { return mRunDir; }

    // Status block: the status byte and the countdown.
    void setCountdown(bool valid, int32_t ms);
    // Writes raw bytes into the block at `offset` (malformed contents).
    void writeBlock(size_t offset, const uint8_t* bytes, size_t size);
    // Byte 1 as the game left it.
    uint8_t getActivityByte();
    bool isActivitySignalled();
    void setRelease(bool signalled);
    bool setRegistryValue(const char* name, uint32_t value);
    // A registry value the game wrote; false when missing.
    bool getRegistryValue(const char* name, uint32_t* value);

    // Stalled: holds the block's mutex (from a thread of its own) and stops draining the pipe.
    void setStalled(bool stalled);

    // Command bytes received so far, in order; unknown bytes are counted apart as well.
    std::vector<uint8_t> getCommands();
    size_t getUnknownCount() const { return mUnknown.load(); }
    // Waits (bounded) until at least `count` bytes have arrived.
    bool waitForCommands(size_t count, uint32_t timeoutMs);

private:
    struct Shared;
    void readLoop();
    void holdLoop();

    RkvLinkSettings mSettings;
    std::string mRunDir;
    std::unique_ptr<Shared> mpShared;
    std::thread mReader;
    std::thread mHolder;
    std::atomic<bool> mRunning{false};
    std::atomic<bool> mStalled{false};
    std::atomic<size_t> mUnknown{0};
    std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<uint8_t> mCommands;
    bool mHolding = false;  // guarded by mLock
    bool mRelease = false;  // guarded by mLock: the holder should let go
};

}  // namespace sim
