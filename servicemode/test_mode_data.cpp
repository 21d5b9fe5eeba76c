#include "servicemode/test_mode_data.h"

#include <cstring>
#include <iterator>

#include "servicemode/test_mode_platform.h"

namespace {

int32_t wordAt(const uint8_t* data, int32_t offset) {
    int32_t v;
    std::memcpy(&v, data + offset, sizeof v);
    return v;
}

// Whether every ranged word lies in its range on a multiple of its step.
bool inRange(const uint8_t* data, const SettingField* fields, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const SettingField& f = fields[i];
        const int32_t v = wordAt(data, f.offset);
        if (v < f.minimum || v > f.maximum || (v - f.minimum) % f.step != 0) return false;
    }
    return true;
}

}  // namespace

const SettingField kSystemSettingFields[] = {
    {kSysCoin, 0, 10, 1, 0},
    {kSysCoinType, 0, 1, 1, 0},
    {kSysCoinShootType, 0, 1, 1, 1},
    {kSysMasterVolume, 0, 100, 1, 50},
    {20, 0, 100, 1, 100},
    {24, 0, 100, 1, 100},
    {28, 0, 100, 1, 100},
    {kSysSwitch48, 0, 1, 1, 1},
    {kSysSwitch52, 0, 1, 1, 1},
    {kSysTimeWindowOn, 0, 1, 1, 0},
    {kSysStartHour, 0, 23, 1, 9},
    {kSysStartMinute, 0, 55, 5, 0},
    {kSysEndHour, 0, 23, 1, 0},
    {kSysEndMinute, 0, 55, 5, 0},
    {kSysNoticeMinutes, 0, 30, 5, 15},
};
const size_t kSystemSettingFieldCount = std::size(kSystemSettingFields);

const SettingField kGameSettingFields[] = {
    {kGameDifficulty, 0, 7, 1, 2},    {kGameDamageLevel, 0, 3, 1, 1},
    {kGameTimeLimit, 0, 3, 1, 1},     {kGameBattleNumber1, 0, 3, 1, 1},
    {kGameBattleNumber2, 0, 3, 1, 1}, {kGameEventMode, 0, 1, 1, 0},
    {kGameBonusGame, 0, 1, 1, 1},
};
const size_t kGameSettingFieldCount = std::size(kGameSettingFields);

const SettingField* findSettingField(const SettingField* fields, size_t count, int32_t offset) {
    for (size_t i = 0; i < count; ++i)
        if (fields[i].offset == offset) return &fields[i];
    return nullptr;
}

// --- Holders ---------------------------------------------------------------------------------

const SYSTEMSETTING_VALUE CTestModeData_SystemSetting::kDefaults = {
    {0, 0, 0, 1, 50, 100, 100, 100, 0, 0, 0, 0, 1, 1, 0, 9, 0, 0, 0, 15}};

void CTestModeData_SystemSetting::setDefaults() {
    std::memcpy(mpRecord, &kDefaults, sizeof kDefaults);
}
bool CTestModeData_SystemSetting::checkSize(const uint8_t*, uint32_t size, const char*) {
    return size == sizeof(SYSTEMSETTING_VALUE);
}
void CTestModeData_SystemSetting::afterLoad() {
    recordWord(mpRecord, 0) = 0;
}
bool CTestModeData_SystemSetting::checkValues(const uint8_t* data) {
    return inRange(data, kSystemSettingFields, kSystemSettingFieldCount);
}

void CTestModeData_GameSetting::setDefaults() {
    recordWord(mpRecord, 0) = 0;
    for (const SettingField& f : kGameSettingFields)
        recordWord(mpRecord, f.offset) = f.defaultValue;
}
bool CTestModeData_GameSetting::checkSize(const uint8_t*, uint32_t size, const char*) {
    return size == sizeof(GAMESETTING_VALUE);
}
void CTestModeData_GameSetting::afterLoad() {
    recordWord(mpRecord, 0) = 0;
}
bool CTestModeData_GameSetting::checkValues(const uint8_t* data) {
    return inRange(data, kGameSettingFields, kGameSettingFieldCount);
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

int32_t TestModeTarvoConfigGenerator::getConfig(int32_t, uint8_t* buffer, int32_t size) {
    if (size != kConfigSize || !buffer) return 0;
    const void* system = getRecord("SYSTEMSETTING");
    const void* game = getRecord("GAMESETTING");
    if (system)
        std::memcpy(buffer, system, sizeof(SYSTEMSETTING_VALUE));
    else
        std::memcpy(buffer, &CTestModeData_SystemSetting::kDefaults, sizeof(SYSTEMSETTING_VALUE));
    uint8_t* g = buffer + sizeof(SYSTEMSETTING_VALUE);
    if (game) {
        std::memcpy(g, game, sizeof(GAMESETTING_VALUE));
    } else {
        std::memset(g, 0, sizeof(GAMESETTING_VALUE));
        for (const SettingField& f : kGameSettingFields) recordWord(g, f.offset) = f.defaultValue;
    }
    return 1;
}
