// The three settings records of the service mode, their holders and the program-wide access
// the forms use. The system and game records are a file format shared with the game: arrays
// of little-endian 32-bit words, fixed to the byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "servicemode/test_mode_data_hooks.h"
#include "servicemode/zq_data_manager.h"

struct SYSTEMSETTING_VALUE {
    static constexpr int kWords = 20;
    int32_t word[kWords];
};
struct GAMESETTING_VALUE {
    static constexpr int kWords = 8;
    int32_t word[kWords];
};
struct RANKING_VALUE {
    static constexpr int kWords = 2;
    int32_t word[kWords];
};
static_assert(sizeof(SYSTEMSETTING_VALUE) == 80);
static_assert(sizeof(GAMESETTING_VALUE) == 32);
static_assert(sizeof(RANKING_VALUE) == 8);

// Byte offsets of the system-settings words.
enum : int32_t {
    kSysCoin = 4,      // coin setting 0-10, used while the coin type is 1
    kSysCoinType = 8,  // 1 the coin setting above, 0 the platform's
    kSysCoinShootType = 12,
    kSysMasterVolume = 16,  // percent
    kSysSwitch48 = 48,
    kSysSwitch52 = 52,
    kSysTimeWindowOn = 56,
    kSysStartHour = 60,
    kSysStartMinute = 64,
    kSysEndHour = 68,
    kSysEndMinute = 72,
    kSysNoticeMinutes = 76,
};

// Byte offsets of the game-settings words.
enum : int32_t {
    kGameDifficulty = 4,
    kGameDamageLevel = 8,
    kGameTimeLimit = 12,
    kGameBattleNumber1 = 16,
    kGameBattleNumber2 = 20,
    kGameEventMode = 24,
    kGameBonusGame = 28,
};

// A word's range and default.
struct SettingField {
    int32_t offset;
    int32_t minimum, maximum, step;
    int32_t defaultValue;
};

// Every ranged word of a record (reserved words have none).
extern const SettingField kSystemSettingFields[];
extern const size_t kSystemSettingFieldCount;
extern const SettingField kGameSettingFields[];
extern const size_t kGameSettingFieldCount;
// The field of `offset`, or null.
const SettingField* findSettingField(const SettingField* fields, size_t count, int32_t offset);

// The word at byte `offset` of a record.
inline int32_t& recordWord(void* record, int32_t offset) {
    return static_cast<int32_t*>(record)[offset / 4];
}
inline int32_t recordWord(const void* record, int32_t offset) {
    return static_cast<const int32_t*>(record)[offset / 4];
}

class CTestModeData_SystemSetting final : public zq::ZQDataManager::CData {
public:
    static const SYSTEMSETTING_VALUE kDefaults;
    void setDefaults() override;
    bool checkSize(const uint8_t* data, uint32_t size, const char* path) override;
    void afterLoad() override;
    bool checkValues(const uint8_t* data) override;
};

class CTestModeData_GameSetting final : public zq::ZQDataManager::CData {
public:
    void setDefaults() override;
    bool checkSize(const uint8_t* data, uint32_t size, const char* path) override;
    void afterLoad() override;
    bool checkValues(const uint8_t* data) override;
};

class CTestModeData_Ranking final : public zq::ZQDataManager::CData {
public:
    static constexpr int32_t kDefaults[2] = {0, 0};
    void setDefaults() override;
    bool checkSize(const uint8_t* data, uint32_t size, const char* path) override;
    void afterLoad() override;
};

// The program's data side (test_mode_data_hooks.h has the program's calls; test_mode_platform.h
// the platform pieces).
zq::ZQDataManager* getDataManager();

// The forms' access to the records (null or nothing without a data manager).
void* getRecord(const char* name);
void resetRecord(const char* name);
