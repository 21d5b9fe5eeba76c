// The program's settings-data side: the record library over the user's record directory (the
// game's, so both programs read and write the same record files), the three settings records
// with their data manager, and the platform's network client in service mode.
#include "servicemode/test_mode_data_hooks.h"

#include <cstdio>
#include <memory>
#include <string>

#include "engine/core/jx_registry.h"
#include "os/system/user_paths.h"
#include "platform/network/rkv_tarvo.h"
#include "platform/network/tarvo_api.h"
#include "platform/records/record_file.h"
#include "servicemode/test_mode_data.h"
#include "servicemode/test_mode_platform.h"

namespace {

// Null before createSettingData and again after deleteSettingData; the functions that use the
// records test it first.
std::unique_ptr<zq::ZQDataManager> gDataManager;
std::unique_ptr<TestModeTarvoConfigGenerator> gGenerator;
// Is given a raw pointer to gGenerator's object, so it is made after the generator and destroyed
// before it.
std::unique_ptr<RkvTarvo> gClient;
bool gRecordsStarted = false;

}  // namespace

// Starts from the library's default settings and replaces only what the user's paths and settings
// provide: an empty data directory keeps the default driveRoot, and each getString call gets the
// current value as its fallback.
RecordFileSettings testModeRecordSettings(const std::string& runDirectory) {
    RecordFileSettings records;
    const UserPaths paths = userPaths(runDirectory.c_str());
    if (!paths.dataDirectory.empty()) records.driveRoot = paths.recordDirectory();
    // The record library's built-in values as the game reads them: from the user's settings.
    if (!paths.configDirectory.empty() && getRegistry().setPath(paths.configFile().c_str())) {
        JxRegistry& registry = getRegistry();
        records.maker = registry.getString("Records", "Maker", records.maker.c_str()).c_str();
        records.gameId = registry.getString("Records", "GameId", records.gameId.c_str()).c_str();
        records.passPhrase =
            registry.getString("Records", "PassPhrase", records.passPhrase.c_str()).c_str();
    }
    return records;
}

void startRecordLibrary(const TestModePlatformSetup& setup) {
    const int result = recordFileInit(testModeRecordSettings(setup.runDirectory));
    // Remembered so that stopRecordLibrary shuts down only a library that did start.
    gRecordsStarted = result == kRecordDone;
    if (!gRecordsStarted)
        std::fprintf(stderr, "servicemode: the record files cannot be used (code %d)\n", result);
}

// The network settings go to tarvoConfigure before the client is built. The client gets two null
// players and a generator that looks the records up at each getConfig call, so no record pointers
// are handed over here.
void startNetworkClient(const TestModePlatformSetup& setup) {
    TarvoSettings network;
    if (!setup.runDirectory.empty()) network.runDirectory = setup.runDirectory;
    tarvoConfigure(network);
    gGenerator = std::make_unique<TestModeTarvoConfigGenerator>();
    RkvTarvoPlayer* none[2] = {nullptr, nullptr};
    gClient = std::make_unique<RkvTarvo>(setup.io, none, gGenerator.get());
    gClient->startServiceMode();
}

void createSettingData() {
    gDataManager = std::make_unique<zq::ZQDataManager>();
    gDataManager->registerRecord("GAMESETTING", ".\\GameSetting\\Log", "tmlog",
                                 sizeof(GAMESETTING_VALUE), new CTestModeData_GameSetting);
    gDataManager->registerRecord("SYSTEMSETTING", ".\\SystemSetting\\Log", "tmlog",
                                 sizeof(SYSTEMSETTING_VALUE), new CTestModeData_SystemSetting);
    gDataManager->registerRecord("RANKING", ".\\Ranking\\Log", "tmlog", sizeof(RANKING_VALUE),
                                 new CTestModeData_Ranking);
    // Reading starts only once the three sets are registered; wait for isRecordIoIdle, then call
    // applyLoadedSettingData.
    gDataManager->readAll();
}

// Without a manager the answer is true, so a caller waiting for idle is not held up.
bool isRecordIoIdle() {
    return !gDataManager || gDataManager->isIdle();
}

void applyLoadedSettingData() {
    if (!gDataManager) return;
    gDataManager->applyLoaded();
    for (const std::string& line : gDataManager->describeLoad())
        std::fprintf(stderr, "servicemode: %s\n", line.c_str());
}

// Needs both the client and the system record, and returns silently if either is absent. Each
// value is cut to its low 16 bits: a switch word of 65536 would count as 0 and leave the window
// off.
void applyTimeWindow() {
    const void* system = getRecord("SYSTEMSETTING");
    if (!gClient || !system) return;
    const auto word = [&](int32_t offset) { return int16_t(recordWord(system, offset)); };
    if (word(kSysTimeWindowOn) == 0) return;
    gClient->setTimeWindow(word(kSysStartHour), word(kSysStartMinute), word(kSysEndHour),
                           word(kSysEndMinute), word(kSysNoticeMinutes));
}

int32_t saveAllRecords() {
    return gDataManager ? gDataManager->saveAll() : 0;
}

void stepNetworkClient() {
    if (gClient) gClient->step();
}

// From here getRecord returns null, so a getConfig call made before stopNetworkClient gives
// factory values.
void deleteSettingData() {
    gDataManager.reset();
}

void stopNetworkClient() {
    gClient.reset();
    gGenerator.reset();
}

// Clearing the flag makes a second call, or one after a failed start, do nothing.
void stopRecordLibrary() {
    if (gRecordsStarted) recordFileShutdown();
    gRecordsStarted = false;
}

zq::ZQDataManager* getDataManager() {
    return gDataManager.get();
}
RkvTarvo* getNetworkClient() {
    return gClient.get();
}

void* getRecord(const char* name) {
    return gDataManager ? gDataManager->getRecord(name) : nullptr;
}

void resetRecord(const char* name) {
    if (gDataManager) gDataManager->resetRecord(name);
}
