// The three settings records of the service mode, their holders and the program-wide access
// the forms use. The system and game records are a file format shared with the game
// (platform/records/settings_record.h: their words, ranges and the check of a stored copy).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/records/settings_record.h"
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
static_assert(sizeof(SYSTEMSETTING_VALUE) == kSystemSettingWords * 4);
static_assert(sizeof(GAMESETTING_VALUE) == kGameSettingWords * 4);
static_assert(sizeof(RANKING_VALUE) == 8);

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
