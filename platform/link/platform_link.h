// RkvPlatformLink: the game's channel to the platform's local service: two named events, the
// shared status block with its mutex, the one-byte command pipe and the service's registry
// values.
//
// Every wait on the service is bounded: the status block's mutex is taken within
// settings.lockTimeoutMs; when the service keeps it longer (or the block cannot be opened),
// reads give "no countdown" and the activity byte is written at the next access that has the
// mutex. After such a time-out the mutex is only tried, not waited for, until it is had again,
// so a service that keeps it costs the game one wait, not one a frame. A command pipe without a
// reader fails at open, and a pipe the service does not drain drops the byte; neither waits.
//
// Threads: one thread uses a link.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct RkvLinkSettings {
    std::string runDirectory;  // empty: os::SingleInstance's default run directory
    std::string activityEvent = "RkvEvent_132DEB27-291E-40e0-AFD7-B2C7FFA647FE";
    std::string releaseEvent = "RkvEvent_84FADEF4-1F43-4c66-B219-883B1C0D6F90";
    std::string statusBlock = "RkvMMF_a864b357682e48f8b37c9d1acd833041";
    std::string statusMutex = "RkvMTX_a864b357682e48f8b37c9d1acd833041";
    std::string pipe = "\\\\.\\pipe\\RkvPipe9EA63591-AF42-4ce9-8CE1-F61D24A2C40C";
    std::string registryKey = "SOFTWARE\\VORNE\\Keldarnet";
    uint32_t lockTimeoutMs = 1000;  // longest wait for the status block's mutex
    void (*closeWindow)(void* window) = nullptr;  // sends a window its close request
};

// Objects the link and the service share, opened by name (see platform_link.cpp).
struct RkvSharedMemory;

class RkvPlatformLink {
public:
    static constexpr uint32_t kFlagNoPipe = 0x1;

    explicit RkvPlatformLink(uint32_t flags, const RkvLinkSettings& settings = RkvLinkSettings());
    ~RkvPlatformLink();
    RkvPlatformLink(const RkvPlatformLink&) = delete;
    RkvPlatformLink& operator=(const RkvPlatformLink&) = delete;

    void publishActivity();
    void setCoinCredit(int32_t coins, int32_t credits);
    void sendPlayStart(int32_t side);
    bool sendPlayEnd(int32_t side);
    void sendServiceStart(int32_t n);
    bool sendServiceEnd();
    void incrementSecondCounter();
    bool decrementSecondCounter();
    bool reportIOError(int32_t kind, int32_t coins, int32_t credits);
    bool writeIOErrorValues(int32_t kind, int32_t coins, int32_t credits);
    bool writeGameResult(int32_t value);
    // 0 no takeover; 1 or 3 asked from the first or second player's side; 5 the countdown ran
    // out. A non-null `window` is handed to settings.closeWindow (its close request).
    int checkMenuRequest(uint16_t switches0, uint16_t switches1, uint16_t switches2,
                         uint16_t switches3, void* window, int final);
    int getActiveState();

    uint32_t getUserSelectEnable() const { return mUserSelectEnable; }
    uint32_t getCoinCredit() const { return mCoinCredit; }
    uint32_t getResolution() const { return mResolution; }
    uint32_t getScreenVertical() const { return mScreenVertical; }

    // State for the bridge and tests.
    bool isPipeOpen() const;
    bool isStatusBlockOpen() const;
    bool hasReportedIOError() const { return mErrorReported != 0; }
    int32_t getPlayCounter() const { return mPlayCounter; }
    int32_t getServiceCounter() const { return mServiceCounter; }
    int32_t getWaitCounter() const { return mWaitCounter; }
    // Result of the last pipe write: true when the byte reached the pipe.
    bool lastCommandDelivered() const { return mLastDelivered; }
    // Waits for the status block's mutex that ran out.
    uint32_t getLockTimeouts() const { return mLockTimeouts; }

private:
    void writeCommand(uint8_t byte);
    // Takes the status block's mutex (writing a pending activity byte); false when it could
    // not be had in time.
    bool lockStatusBlock();
    // Copies the status block under its mutex; false when it could not be had in time.
    bool copyStatusBlock(uint8_t* out);

    RkvLinkSettings mSettings;
    std::string mRunDir;
    int32_t mCoinCount = 0;
    int32_t mCreditCount = 0;
    int32_t mPlayCounter = 0;
    int32_t mServiceCounter = 0;
    int32_t mServiceCode = 0;
    int32_t mWaitCounter = 0;
    uint8_t mErrorReported = 0;
    uint32_t mFlags;
    uint32_t mUserSelectEnable = 0;
    uint32_t mCoinCredit = 1;
    uint32_t mResolution = 0;
    uint32_t mScreenVertical = 0;
    bool mLastDelivered = false;
    bool mBlockKept = false;        // the last wait for the block's mutex ran out
    bool mActivityPending = false;  // the activity byte still to be written
    uint8_t mActivity = 0;
    uint32_t mLockTimeouts = 0;
    std::unique_ptr<RkvSharedMemory> mpShared;
};
