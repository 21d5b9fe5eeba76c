/*
 * Fills and checks the settings records in memory and packs two of them for the network client.
 * Each holder writes its defaults into mpRecord, accepts a stored copy only at its record's exact
 * size and clears word 0 after a load. The generator looks the records up through getRecord and
 * uses factory values where that gives null, as it does without a data manager.
 */
#include "servicemode/test_mode_data.h"

#include <cstring>

#include "servicemode/test_mode_platform.h"

// --- Holders ---------------------------------------------------------------------------------

const SYSTEMSETTING_VALUE CTestModeData_SystemSetting::kDefaults = {
    {0, 0, 0, 1, 50, 100, 100, 100, 0, 0, 0, 0, 1, 1, 0, 9, 0, 0, 0, 15}};

void CTestModeData_SystemSetting::setDefaults() {
    std::memcpy(mpRecord, &kDefaults, sizeof kDefaults);
}
bool CTestModeData_SystemSetting::checkSize(const uint8_t*, uint32_t size, const char*) {
    return size == sizeof(SYSTEMSETTING_VALUE);
}
// Word 0 does not survive a load: whatever the file held, it becomes 0, as in kDefaults.
void CTestModeData_SystemSetting::afterLoad() {
    recordWord(mpRecord, 0) = 0;
}
bool CTestModeData_SystemSetting::checkValues(const uint8_t* data) {
    return systemSettingWordsInRange(data);
}

void CTestModeData_GameSetting::setDefaults() {
    int32_t words[kGameSettingWords];
    gameSettingDefaults(words);
    std::memcpy(mpRecord, words, sizeof words);
}
bool CTestModeData_GameSetting::checkSize(const uint8_t*, uint32_t size, const char*) {
    return size == sizeof(GAMESETTING_VALUE);
}
void CTestModeData_GameSetting::afterLoad() {
    recordWord(mpRecord, 0) = 0;
}
bool CTestModeData_GameSetting::checkValues(const uint8_t* data) {
    return gameSettingWordsInRange(data);
}

void CTestModeData_Ranking::setDefaults() {
    std::memcpy(mpRecord, kDefaults, sizeof kDefaults);
}
bool CTestModeData_Ranking::checkSize(const uint8_t*, uint32_t size, const char*) {
    return size == sizeof(RANKING_VALUE);
}
void CTestModeData_Ranking::afterLoad() {
    recordWord(mpRecord, 0) = 0;
}

// Returns 0 and leaves the buffer untouched when it is null or the size is not kConfigSize.
int32_t TestModeTarvoConfigGenerator::getConfig(int32_t, uint8_t* buffer, int32_t size) {
    if (size != kConfigSize || !buffer) return 0;
    const void* system = getRecord("SYSTEMSETTING");
    const void* game = getRecord("GAMESETTING");
    if (system)
        std::memcpy(buffer, system, sizeof(SYSTEMSETTING_VALUE));
    else
        std::memcpy(buffer, &CTestModeData_SystemSetting::kDefaults, sizeof(SYSTEMSETTING_VALUE));
    // The system record takes 20 words of 4 bytes, so the game record starts at byte 80 and ends
    // before byte 112.
    uint8_t* g = buffer + sizeof(SYSTEMSETTING_VALUE);
    if (game) {
        std::memcpy(g, game, sizeof(GAMESETTING_VALUE));
    } else {
        int32_t words[kGameSettingWords];
        gameSettingDefaults(words);
        std::memcpy(g, words, sizeof words);
    }
    return 1;
}
