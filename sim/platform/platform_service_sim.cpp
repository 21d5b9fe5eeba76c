#include "sim/platform/platform_service_sim.h"

#include <chrono>
#include <cstring>

#include "os/ipc/ipc.h"
#include "os/system/single_instance.h"

namespace sim {

struct PlatformServiceSim::Shared {
    os::NamedEvent activity;
    os::NamedEvent release;
    os::SharedMemory block;
    os::SharedMutex mutex;
    os::PipeReader pipe;
};

PlatformServiceSim::PlatformServiceSim(const RkvLinkSettings& settings)
    : mSettings(settings), mpShared(std::make_unique<Shared>()) {}

PlatformServiceSim::~PlatformServiceSim() { stop(); }

bool PlatformServiceSim::start() {
    stop();
    mRunDir = os::SingleInstance::prepareRunDirectory(mSettings.runDirectory.c_str());
    if (mRunDir.empty()) return false;
    Shared& s = *mpShared;
    if (!s.activity.open(mRunDir, mSettings.activityEvent.c_str(), true, false) ||
        !s.release.open(mRunDir, mSettings.releaseEvent.c_str(), true, false) ||
        !s.block.open(mRunDir, mSettings.statusBlock.c_str(), kRkvStatusBlockSize) ||
        !s.mutex.open(mRunDir, mSettings.statusMutex.c_str()) ||
        !s.pipe.create(mRunDir, mSettings.pipe.c_str())) {
        return false;
    }
    // The objects outlive their users as files: start from a clean state, as a service that
    // has just started would.
    s.release.reset();
    setCountdown(false, 0);
    mRunning = true;
    mReader = std::thread([this] { readLoop(); });
    return true;
}

void PlatformServiceSim::stop() {
    setStalled(false);
    mRunning = false;
    if (mReader.joinable()) mReader.join();
    Shared& s = *mpShared;
    s.pipe.close();
    s.activity.close();
    s.release.close();
    s.block.close();
    s.mutex.close();
}

void PlatformServiceSim::readLoop() {
    uint8_t buffer[256];
    while (mRunning) {
        if (mStalled) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        const size_t n = mpShared->pipe.read(buffer, sizeof buffer, 20);
        if (n == 0) continue;
        std::lock_guard<std::mutex> lock(mLock);
        for (size_t i = 0; i < n; ++i) {
            if (rkvDecodeCommand(buffer[i]).kind == RkvCommandKind::kUnknown) ++mUnknown;
            mCommands.push_back(buffer[i]);
        }
        mChanged.notify_all();
    }
}

void PlatformServiceSim::holdLoop() {
    const bool locked = os::isLocked(mpShared->mutex.lock(os::kInfinite));
    std::unique_lock<std::mutex> lock(mLock);
    mHolding = true;
    mChanged.notify_all();
    mChanged.wait(lock, [this] { return mRelease; });
    if (locked) mpShared->mutex.unlock();
    mHolding = false;
}

void PlatformServiceSim::setStalled(bool stalled) {
    if (stalled) {
        if (mHolder.joinable() || !mpShared->mutex.isOpen()) return;
        mStalled = true;
        {
            std::lock_guard<std::mutex> lock(mLock);
            mRelease = false;
        }
        mHolder = std::thread([this] { holdLoop(); });
        std::unique_lock<std::mutex> lock(mLock);
        mChanged.wait(lock, [this] { return mHolding; });
    } else {
        if (mHolder.joinable()) {
            {
                std::lock_guard<std::mutex> lock(mLock);
                mRelease = true;
            }
            mChanged.notify_all();
            mHolder.join();
        }
        mStalled = false;
    }
}

void PlatformServiceSim::setCountdown(bool valid, int32_t ms) {
    uint8_t bytes[4];
    const uint32_t v = static_cast<uint32_t>(ms);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(v >> (8 * i));
    writeBlock(kRkvCountdownOffset, bytes, 4);
    const uint8_t status = valid ? 1 : 0;
    writeBlock(kRkvStatusValidOffset, &status, 1);
}

void PlatformServiceSim::writeBlock(size_t offset, const uint8_t* bytes, size_t size) {
    Shared& s = *mpShared;
    if (!s.block.isOpen() || offset > kRkvStatusBlockSize || size > kRkvStatusBlockSize - offset)
        return;
    if (!os::isLocked(s.mutex.lock(os::kInfinite))) return;
    std::memcpy(s.block.data() + offset, bytes, size);
    s.mutex.unlock();
}

uint8_t PlatformServiceSim::getActivityByte() {
    Shared& s = *mpShared;
    if (!s.block.isOpen() || !os::isLocked(s.mutex.lock(os::kInfinite))) return 0xFF;
    const uint8_t b = s.block.data()[kRkvActivityOffset];
    s.mutex.unlock();
    return b;
}

bool PlatformServiceSim::isActivitySignalled() {
    return mpShared->activity.wait(0) == os::WaitResult::Signalled;
}

void PlatformServiceSim::setRelease(bool signalled) {
    if (signalled) {
        mpShared->release.set();
    } else {
        mpShared->release.reset();
    }
}

bool PlatformServiceSim::setRegistryValue(const char* name, uint32_t value) {
    os::RegistryKey key;
    return key.open(mRunDir, mSettings.registryKey.c_str(), true) && key.writeValue(name, value);
}

bool PlatformServiceSim::getRegistryValue(const char* name, uint32_t* value) {
    os::RegistryKey key;
    return key.open(mRunDir, mSettings.registryKey.c_str(), false) && key.readValue(name, value);
}

std::vector<uint8_t> PlatformServiceSim::getCommands() {
    std::lock_guard<std::mutex> lock(mLock);
    return mCommands;
}

bool PlatformServiceSim::waitForCommands(size_t count, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(mLock);
    return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return mCommands.size() >= count; });
}

}  // namespace sim
