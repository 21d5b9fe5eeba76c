/*
 * Tells a cooperating process whether play, credit, service or waiting is in progress, and decides
 * when that process's menu may take over. State changes update counters, send a one-byte command
 * through the pipe and end in publishActivity, which sets the activity event and a byte in the
 * shared status block. The block is accessed under its mutex through lockStatusBlock, which gives
 * up after a bounded wait. Results and I/O errors go out through registry values.
 */
#include "platform/link/platform_link.h"

#include <cstring>

#include "os/ipc/ipc.h"
#include "os/system/single_instance.h"
#include "platform/link/platform_link_bytes.h"

struct RkvSharedMemory {
    os::SharedMemory block;
    os::SharedMutex mutex;
    os::NamedEvent activity;
    os::NamedEvent release;
    os::PipeWriter pipe;
};

namespace {

// Bits 15 and 9; both have to be set in the same switch word to count.
constexpr uint16_t kMenuSwitchMask = 0x8200;

}  // namespace

RkvPlatformLink::RkvPlatformLink(uint32_t flags, const RkvLinkSettings& settings)
    : mSettings(settings), mFlags(flags), mpShared(std::make_unique<RkvSharedMemory>()) {
    mRunDir = os::SingleInstance::prepareRunDirectory(mSettings.runDirectory.c_str());
    // With no run directory nothing is opened and the registry writers answer false, but the
    // counters still work.
    if (!mRunDir.empty()) {
        mpShared->activity.open(mRunDir, mSettings.activityEvent.c_str(), true, false);
        mpShared->release.open(mRunDir, mSettings.releaseEvent.c_str(), true, false);
        mpShared->block.open(mRunDir, mSettings.statusBlock.c_str(), kRkvStatusBlockSize);
        mpShared->mutex.open(mRunDir, mSettings.statusMutex.c_str());
        if ((mFlags & kFlagNoPipe) == 0) {
            // A pipe that does not open sets the release event at once, the event checkMenuRequest
            // needs to find signalled.
            if (mpShared->pipe.open(mRunDir, mSettings.pipe.c_str()) != os::PipeResult::Done)
                mpShared->release.set();
        }
        os::RegistryKey key;
        if (key.open(mRunDir, mSettings.registryKey.c_str(), false)) {
            key.readValue("UserSelectEnable", &mUserSelectEnable);
            key.readValue("CoinCredit", &mCoinCredit);
            key.readValue("Resolution", &mResolution);
            key.readValue("ScreenVertical", &mScreenVertical);
        }
    }
    publishActivity();
}

// Defined here because RkvSharedMemory has to be a complete type where its owner deletes it.
RkvPlatformLink::~RkvPlatformLink() = default;

bool RkvPlatformLink::isPipeOpen() const { return mpShared->pipe.isOpen(); }

bool RkvPlatformLink::isStatusBlockOpen() const {
    return mpShared->block.isOpen() && mpShared->mutex.isOpen();
}

void RkvPlatformLink::writeCommand(uint8_t byte) {
    // Records whether the byte went out. The counters change either way, so a closed pipe does not
    // stop activity from being published.
    mLastDelivered = mpShared->pipe.isOpen() && mpShared->pipe.write(&byte, 1) == os::PipeResult::Done;
}

// On true the caller holds the mutex and must unlock it. The first miss waits the full timeout and
// is counted; later misses only poll, until a lock succeeds. Three misses in a row thus cost one
// wait and add 1 to mLockTimeouts, so a held block cannot stall every call.
bool RkvPlatformLink::lockStatusBlock() {
    if (!isStatusBlockOpen()) return false;
    if (!os::isLocked(mpShared->mutex.lock(mBlockKept ? 0 : mSettings.lockTimeoutMs))) {
        mLockTimeouts += mBlockKept ? 0 : 1;
        mBlockKept = true;
        return false;
    }
    mBlockKept = false;
    // Delivers an activity byte that an earlier publishActivity could not write; only the latest
    // value is kept.
    if (mActivityPending) mpShared->block.data()[kRkvActivityOffset] = mActivity;
    mActivityPending = false;
    return true;
}

bool RkvPlatformLink::copyStatusBlock(uint8_t* out) {
    if (!lockStatusBlock()) return false;
    // Copied under the lock so that callers can decode it after the mutex is free; out needs room
    // for kRkvStatusBlockSize bytes.
    std::memcpy(out, mpShared->block.data(), kRkvStatusBlockSize);
    mpShared->mutex.unlock();
    return true;
}

void RkvPlatformLink::publishActivity() {
    const bool active = mCoinCount != 0 || mCreditCount != 0 || mPlayCounter != 0 ||
                        mServiceCounter != 0 || mWaitCounter != 0;
    if (active) {
        mpShared->activity.set();
    } else {
        mpShared->activity.reset();
    }
    mActivity = active ? 1 : 0;
    mActivityPending = true;
    // Taking the lock is enough, since lockStatusBlock writes the pending byte itself. If it
    // fails, the byte waits for the next successful lock.
    if (lockStatusBlock()) mpShared->mutex.unlock();
}

void RkvPlatformLink::setCoinCredit(int32_t coins, int32_t credits) {
    // Unchanged counts return early, sparing repeated calls the event update and the lock.
    if (coins == mCoinCount && credits == mCreditCount) return;
    mCoinCount = coins;
    mCreditCount = credits;
    publishActivity();
}

void RkvPlatformLink::sendPlayStart(int32_t side) {
    ++mPlayCounter;
    // The side number itself is the start command; the end command is the same number plus
    // kRkvCmdPlayEndBase.
    writeCommand(static_cast<uint8_t>(side));
    publishActivity();
}

bool RkvPlatformLink::sendPlayEnd(int32_t side) {
    if (mPlayCounter <= 0) return false;
    --mPlayCounter;
    writeCommand(static_cast<uint8_t>(side + kRkvCmdPlayEndBase));
    publishActivity();
    return true;
}

void RkvPlatformLink::sendServiceStart(int32_t n) {
    ++mServiceCounter;
    writeCommand(static_cast<uint8_t>(kRkvCmdServiceStartBase + n));
    publishActivity();
    // Kept for sendServiceEnd, which writes it as GameResult.
    mServiceCode = n;
}

bool RkvPlatformLink::sendServiceEnd() {
    if (mServiceCounter <= 0) return false;
    writeCommand(kRkvCmdServiceEnd);
    publishActivity();
    writeGameResult(mServiceCode);
    return true;
}

void RkvPlatformLink::incrementSecondCounter() {
    ++mWaitCounter;
    writeCommand(kRkvCmdWaitBegin);
    publishActivity();
}

bool RkvPlatformLink::decrementSecondCounter() {
    // Begins and ends pair up: after two begins, one end still leaves the wait count keeping
    // activity on.
    if (mWaitCounter == 0) return false;
    --mWaitCounter;
    writeCommand(kRkvCmdWaitEnd);
    publishActivity();
    return true;
}

bool RkvPlatformLink::writeIOErrorValues(int32_t kind, int32_t coins, int32_t credits) {
    os::RegistryKey key;
    if (mRunDir.empty() || !key.open(mRunDir, mSettings.registryKey.c_str(), true)) return false;
    const int32_t result = kind == 0 ? -2 : -3;
    // Written in this order, stopping at the first failure; values already written stay.
    return key.writeValue("GameResult", static_cast<uint32_t>(result)) &&
           key.writeValue("IOErrorCoin", static_cast<uint32_t>(coins)) &&
           key.writeValue("IOErrorCredit", static_cast<uint32_t>(credits));
}

bool RkvPlatformLink::reportIOError(int32_t kind, int32_t coins, int32_t credits) {
    // -1 stands for the count last given to setCoinCredit.
    if (coins == -1) coins = mCoinCount;
    if (credits == -1) credits = mCreditCount;
    if (!writeIOErrorValues(kind, coins, credits)) return false;
    // Set only once all three values are stored; from then on checkMenuRequest answers 0.
    mErrorReported = 1;
    return true;
}

bool RkvPlatformLink::writeGameResult(int32_t value) {
    os::RegistryKey key;
    if (mRunDir.empty() || !key.open(mRunDir, mSettings.registryKey.c_str(), true)) return false;
    return key.writeValue("GameResult", static_cast<uint32_t>(value));
}

int RkvPlatformLink::checkMenuRequest(uint16_t switches0, uint16_t /*switches1*/,
                                      uint16_t switches2, uint16_t /*switches3*/, void* window,
                                      int final) {
    if (mErrorReported) return 0;
    uint8_t block[kRkvStatusBlockSize];
    // A block the service keeps locked past the bound gives no countdown.
    const int32_t countdown = copyStatusBlock(block) ? rkvStatusCountdown(block, sizeof block) : -1;
    const bool first = (switches0 & kMenuSwitchMask) == kMenuSwitchMask;
    const bool second = (switches2 & kMenuSwitchMask) == kMenuSwitchMask;
    // A countdown of 0 stands in for the switches. An unreadable block gives -1, so then only the
    // switches can ask for the menu.
    if (!first && !second && countdown != 0) return 0;
    // A timeout means that the activity event is not set, so a request is dropped while anything
    // is in progress.
    if (mpShared->activity.wait(0) != os::WaitResult::Timeout) return 0;
    if (mpShared->release.wait(0) != os::WaitResult::Signalled) return 0;
    if (mUserSelectEnable == 0) return 0;
    // The first switch word wins when both ask; 3 also covers a countdown of 0 with no switches
    // held.
    int result = first ? 1 : 3;
    // Only a final call stores a result: 1 is written as 0 and 3 as 2. At countdown 0 it answers 5
    // and writes nothing.
    if (final != 0) {
        if (countdown == 0) {
            result = 5;
        } else {
            writeGameResult(result == 1 ? 0 : 2);
        }
    }
    if (window && mSettings.closeWindow) mSettings.closeWindow(window);
    return result;
}

int RkvPlatformLink::getActiveState() {
    uint8_t block[kRkvStatusBlockSize];
    // -1 means that the block could not be opened or locked in time.
    if (!copyStatusBlock(block)) return -1;
    return rkvStatusCountdown(block, sizeof block);
}
