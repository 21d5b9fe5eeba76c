#include "game/host/keldar_system.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "engine/core/type_record.h"
#include "engine/framework/main_system.h"
#include "engine/framework/unit.h"
#include "engine/framework/unit_system.h"
#include "engine/sound/sound_system.h"
#include "game/host/card_overlay_unit.h"
#include "game/host/host_play.h"
#include "game/host/side_unit.h"
#include "platform/records/settings_record.h"

JX_DEFINE_CLASS(sKeldar, cSystem, 0);

uint32_t serviceModeRequested = 0;
uint32_t platformResolution = 0;
int32_t platformActivity = -1;
RkvPlatformLink* platformLink = nullptr;

namespace {

std::mutex gSetupLock;
sKeldar::Setup gSetup;

constexpr uint32_t kPadService = 0x0001;
constexpr uint16_t kMaxCredits = 9;
// The longest wait for a record read in repeatable runs (local files).
constexpr uint32_t kRecordWaitMs = 10000;

// The service mode takes and refuses stored records by the same check.
int acceptSystemRecord(const uint8_t* data, uint32_t length, const char*, void*) {
    return systemSettingRecordIsGood(data, length);
}
int acceptGameRecord(const uint8_t* data, uint32_t length, const char*, void*) {
    return gameSettingRecordIsGood(data, length);
}

void quitProgram() {
    if (sMain* main = sMain::getInstance()) main->quit();
}

}  // namespace

const sKeldar::CabinetInput sKeldar::cabinetInputMap[14] = {
    {0x8000, 0x0008}, {0x4000, 0x0001}, {0x2000, 0x0010}, {0x1000, 0x0040}, {0x0800, 0x0080},
    {0x0400, 0x0020}, {0x0200, 0x8000}, {0x0100, 0x1000}, {0x0080, 0x0200}, {0x0040, 0x4000},
    {0x0020, 0x2000}, {0x0010, 0x0800}, {0x0008, 0x0100}, {0x0004, 0x0400},
};

uint32_t sKeldar::mapSwitchWord(uint32_t raw) {
    uint32_t pad = 0;
    for (const CabinetInput& e : cabinetInputMap)
        if (raw & e.raw) pad |= e.pad;
    return pad;
}

void sKeldar::setSetup(const Setup& setup) {
    std::lock_guard<std::mutex> lock(gSetupLock);
    gSetup = setup;
}

sKeldar::sKeldar() {
    {
        std::lock_guard<std::mutex> lock(gSetupLock);
        mSetup = gSetup;
    }
    sInstance = this;
    // A run started again after service mode knows no platform activity until its first poll.
    platformActivity = -1;
    systemSettingDefaults(mSystemSetting);
    gameSettingDefaults(mGameSetting);

    mpLink = std::make_unique<RkvPlatformLink>(0, mSetup.link);
    platformLink = mpLink.get();
    mUserSelectEnable = mpLink->getUserSelectEnable();
    mCoinCredit = mpLink->getCoinCredit();
    mScreenVertical = mpLink->getScreenVertical();
    platformResolution = mpLink->getResolution();

    mRecordsOpen = recordFileInit(mSetup.records) == kRecordDone;

    mpIO = createRkvIO(mSetup.ioPort.c_str(), mSetup.ioFlags, mSetup.io);
    if (mpIO) mpIO->open();
    GameBridge::setCurrent(this);
}

sKeldar::~sKeldar() {
    releaseCardClient();
    if (mpIO) {
        mpIO->close();
        mpIO->release();
        mpIO = nullptr;
    }
    mpReader.reset();
    if (mRecordsOpen) recordFileShutdown();
    mRecordsOpen = false;
    mpLink.reset();
    platformLink = nullptr;
    if (GameBridge::getCurrent() == this) GameBridge::setCurrent(nullptr);
    if (sInstance == this) sInstance = nullptr;
}

void sKeldar::startUnits(HostPlayBlock* play) {
    mpPlay = play;
    mStartUnits = 1;
}

CardOverlayInfo sKeldar::cardOverlayInfo() const {
    CardOverlayInfo info;
    info.mConstInformation = mConstInformation;
    info.mConstInformationOption = mConstInformationOption;
    info.mCenterInformation = int32_t(mCenterInformation);
    info.mCenterInformationOption = mCenterInformationOption;
    info.mClientStatus = mClientStatus;
    info.platformActivity = platformActivity;
    info.hostPlayEndState = mpPlay ? mpPlay->hostPlayEndState : 0;
    for (int s = 0; s < 2; ++s) {
        CardOverlayInfo::Side& side = info.side[s];
        side.mPlayerInformation = mPlayerInformation[s];
        side.mPlayerAskInformation = mPlayerAskInformation[s];
        side.mPlayerCursor = mPlayerCursor[s];
        side.mPlayerTime = mPlayerTime[s];
        side.mPlayerWinCount = int32_t(mPlayerWinCount[s]);
        side.mPlayerLoseCount = int32_t(mPlayerLoseCount[s]);
        side.mPlayerPoint = int32_t(mPlayerPoint[s]);
        side.mPlayerPointOld = int32_t(mPlayerPointOld[s]);
        side.mPlayerName = mPlayerName[s].empty() ? nullptr : mPlayerName[s].c_str();
    }
    return info;
}

void sKeldar::update() {
    switch (mInitStep) {
    case 0:
        if (!mStartUnits) return;
        if (!mUnitsCreated) {
            if (sUnit* units = sUnit::getInstance()) {
                // The card overlay, showing this bridge's card session.
                auto* overlay = new uKeldar;
                overlay->setSource(this);
                units->addUnit(0, overlay);
                auto* side = new uSide;
                side->setPlayBlock(mpPlay);
                units->addUnit(0, side);
            }
            mUnitsCreated = true;
        }
        mInitStep = 1;
        return;
    case 1:
        readSettings();
        if (mSettingsDone) mInitStep = 2;
        return;
    case 2:
        createCardClient();
        mInitStep = 3;
        return;
    default:
        break;
    }
    pollInput();
    if (mInitStep != 3) return;
    publishCoins();
    updateCardSession();
    if ((mTestSwitch[0] || mTestSwitch[1]) && mCardClientReady) {
        serviceModeRequested = 1;
        quitProgram();
        mInitStep = 4;  // nothing more until the program ends
    }
}

void sKeldar::finishSettingsRead(int result, const uint32_t bits[3], int32_t* copy,
                                 uint32_t bytes, const char* name) {
    // A record read after newer files failed their check (result 4) is still the newest good one.
    const bool taken = (result == kRecordDone || result == kRecordOlderUsed) && mpReader->data() &&
                       mpReader->length() == bytes;
    if (taken) std::memcpy(copy, mpReader->data(), bytes);
    if (result == kRecordNoFile)
        settingsReadErrors |= bits[0];
    else if (result == kRecordOlderUsed)
        settingsReadErrors |= bits[1];
    else if (result != kRecordDone)
        settingsReadErrors |= bits[2];
    // No file is a cabinet's first start; anything else that is not the newest record is told,
    // as the service mode tells it.
    if (result == kRecordOlderUsed && taken)
        std::fprintf(stderr,
                     "arena: the newest %s record files are damaged or out of range; an older copy is used\n",
                     name);
    else if (result == kRecordAllBad || ((result == kRecordDone || result == kRecordOlderUsed) && !taken))
        std::fprintf(stderr, "arena: every %s record file is damaged or out of range; factory settings are used\n",
                     name);
    else if (result != kRecordDone && result != kRecordNoFile)
        std::fprintf(stderr, "arena: the %s record files cannot be read; factory settings are used\n", name);
}

void sKeldar::readSettings() {
    static constexpr uint32_t kSystemBits[3] = {0x1, 0x2, 0x4};
    static constexpr uint32_t kGameBits[3] = {0x10, 0x20, 0x40};
    switch (mSettingsStep) {
    case 0:
    case 2: {
        if (!mpReader) mpReader = std::make_unique<RecordSet>();
        const bool system = mSettingsStep == 0;
        const int queued = mpReader->requestRead(system ? kSystemSettingSet : kGameSettingSet,
                                                 kSettingExtension,
                                                 system ? acceptSystemRecord : acceptGameRecord,
                                                 nullptr, false);
        if (queued != 0) {
            // Not initialised or refused: the defaults stay.
            settingsReadErrors |= system ? kSystemBits[2] : kGameBits[2];
            mSettingsStep += 2;
        } else {
            ++mSettingsStep;
        }
        break;
    }
    case 1:
    case 3: {
        if (mSetup.waitForWorkers) mpReader->waitIdle(kRecordWaitMs);
        if (mpReader->isBusy()) return;
        const bool system = mSettingsStep == 1;
        if (system)
            finishSettingsRead(mpReader->lastResult(), kSystemBits, mSystemSetting, sizeof mSystemSetting,
                               "system settings");
        else
            finishSettingsRead(mpReader->lastResult(), kGameBits, mGameSetting, sizeof mGameSetting, "game settings");
        ++mSettingsStep;
        break;
    }
    default: break;
    }
    if (mSettingsStep < 4) return;
    mpReader.reset();
    mSettingsDone = 1;
    if (sSound* sound = sSound::getInstance()) {
        sound->setTotalMasterVolume(float(mSystemSetting[4]) * 0.01f, 0);
        sound->setBgmMasterVolume(float(mSystemSetting[5]) * 0.01f, 0);
        sound->setSeMasterVolume(float(mSystemSetting[6]) * 0.01f, 0);
    }
}

void sKeldar::pollInput() {
    if (!mpIO) {
        mIOStatus = 0;
        return;
    }
    mpIO->update();
    mIOStatus = mpIO->getStatus();
    if (mIOStatus < 0) {
        const std::string why = mpIO->describeError();
        reportIOErrorAndQuit(1, why.empty() ? "the I/O boards report an error" : why);
        return;
    }
    if (mIOStatus == 0) return;
    mPlayerMode = mpIO->getBoardCount();
    if (mPlayerMode == 1) {
        readNode(0);
        mSystemSetting[3] = 0;
    } else {
        readNode(0);
        if (mInitStep == 3) readNode(1);
    }
    if (mInitStep != 3) return;  // an error report ends the run
    mIOReady = 1;
    for (uint32_t i = 0; i < 4; ++i) {
        mRawSwitch[i] = mpIO->getSwitchWord(int(i));
        mPadBitsOld[i] = mPadBits[i];
        mPadBits[i] = mapSwitchWord(mRawSwitch[i]);
    }
    updateCoins();
}

void sKeldar::readNode(int node) {
    uint8_t record[16];
    if (mpIO->getSwitchRecord(node, record) != 0) return;
    mTestSwitch[node] = uint8_t(mpIO->getTestSwitch(node) != 0);
    if (mpIO->getBoardInfo(node, &mNodeCoinInfo[node]) != 0) return;
    const int slots = mNodeCoinInfo[node].coinSlots < 4 ? mNodeCoinInfo[node].coinSlots : 4;
    for (int k = 0; k < slots; ++k) {
        const int status = mpIO->getCoinCondition(node, k);
        mCoinSlotStatus[node][k] = status;
        if (status == 0) {
            mCoinCounter[node][k] = mpIO->getCoinCount(node, k);
            mCountersRead = 1;
        } else if (status == 1 || status == 2) {
            reportIOErrorAndQuit(
                0, "the coin mechanism of I/O board " + std::to_string(node) + " slot " +
                       std::to_string(k) +
                       (status == 1 ? " reports a coin jam" : " reports its counter disconnected"));
            return;
        }
    }
}

GameBridge::CoinBlock& sKeldar::blockOf(uint32_t side) {
    return mCoin[mSystemSetting[3] != 0 ? side & 1 : 0];
}

void sKeldar::updateCoins() {
    if (mFreePlay) return;
    const uint32_t limit = 9 * mCoinsPerCredit;
    for (uint32_t s = 0; s < 2; ++s) {
        CoinBlock& block = blockOf(s);
        const int node = nodeOf(s), slot = slotOf(s);
        const uint32_t pad = padIndexOf(s);
        bool added = false;
        const bool service = (mPadBits[pad] & kPadService) && !(mPadBitsOld[pad] & kPadService);
        if (service && block.serviceCoins < limit && block.credits < kMaxCredits &&
            block.serviceCoins / mCoinsPerCredit < kMaxCredits) {
            if (uint32_t(block.coins) + block.serviceCoins + 1 > limit) {
                block.serviceCoins = uint16_t(limit - block.coins);
            } else {
                ++block.serviceCoins;
                added = true;
            }
        }
        if (block.takeState == 0) {
            const int32_t count = mCoinCounter[node][slot];
            if (count > 0 && mpIO->requestCoinDecrease(node, slot, uint16_t(count)) == 0) {
                block.taking = uint16_t(count);
                block.takeState = 1;
                // The board's counter drops by the count it was asked to take.
                mCoinCounter[node][slot] = 0;
            }
        }
        // A take asked for just now is checked in the same update: the I/O layer answers it
        // taken at once (it goes to the boards with the next exchange, before their counters
        // are read again), so the coins count in the frame whose read found them.
        if (block.takeState == 1 && mpIO->getCoinDecreaseState(node, slot) == 0) {
            uint32_t coins = uint32_t(block.coins) + block.taking;
            if (coins + block.serviceCoins > limit) coins = limit - block.serviceCoins;
            added = added || block.taking > 0;
            block.coins = uint16_t(coins);
            block.taking = 0;
            block.takeState = 0;
        }
        block.credits =
            uint16_t((uint32_t(block.coins) + block.serviceCoins) / mCoinsPerCredit * mCreditsPerUnit);
        if (added) block.coinEvent = 1;
    }
}

void sKeldar::useCredits(uint32_t side, int32_t n) {
    if (mFreePlay || n <= 0 || side > 1) return;
    CoinBlock& block = blockOf(side);
    spendCoins(block, uint32_t(n) * mCoinsPerCredit);
    block.credits = uint16_t(block.credits > n ? block.credits - n : 0);
}

void sKeldar::publishCoins() {
    uint32_t coins = 0, credits = 0;
    for (const CoinBlock& b : mCoin) {
        coins += uint32_t(b.coins) + b.serviceCoins;
        credits += b.credits;
    }
    if (mFreePlay) {
        coins = 0;
        credits = 1;
    }
    mpLink->setCoinCredit(int32_t(coins % mCoinsPerCredit), int32_t(credits));
    platformActivity = mpLink->getActiveState();
    uint32_t counters = 0;
    for (const auto& node : mCoinCounter)
        for (int32_t c : node) counters += c > 0 ? uint32_t(c) : 0;
    const bool idle = mpPlay == nullptr || mpPlay->hostGameInProgress == 0;
    if (mCountersRead && coins + counters == 0 && credits == 0 && idle && mCardClientReady &&
        mSessionState == kIdle) {
        if (mpLink->checkMenuRequest(uint16_t(mRawSwitch[0]), uint16_t(mRawSwitch[1]),
                                     uint16_t(mRawSwitch[2]), uint16_t(mRawSwitch[3]), nullptr, 1))
            quitProgram();
    }
}

void sKeldar::reportIOErrorAndQuit(int32_t error, const std::string& what) {
    if (!mQuitExplained) {
        std::fprintf(stderr, "arena: %s failure, the game quits: %s\n", error == 0 ? "coin" : "I/O",
                     what.c_str());
        mQuitExplained = true;
    }
    int32_t coins = -1, credits = -1;
    if (mFreePlay) {
        coins = credits = 0;
    } else if (mCoinMode9) {
        coins = 0;
        credits = 0;
        for (const CoinBlock& b : mCoin) coins += b.coins + b.serviceCoins;
    }
    mpLink->reportIOError(error, coins, credits);
    quitProgram();
    mInitStep = 4;
}

uint32_t sKeldar::getPadWord(uint32_t side) {
    if (side > 1) return 0;
    return mPadBits[padIndexOf(side)];
}

int32_t sKeldar::getSettingValue(SettingKind kind, uint32_t index) {
    switch (kind) {
    case kCoinCredit: return int32_t(mCoinCredit);
    case kSystemWord: return index < kSystemWords ? mSystemSetting[index] : 0;
    case kGameWord: return index < kGameWords ? mGameSetting[index] : 0;
    }
    return 0;
}
