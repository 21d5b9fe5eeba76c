// The operator's settings records, which the service mode writes and the game reads at its
// start: the system record (twenty 32-bit words, 80 bytes) and the game record (eight words, 32
// bytes), little-endian and fixed to the byte. Here are their record sets, the range, step and
// factory value of every word the operator sets, and the one check of a stored record that both
// programs apply before they take it: a record that one refuses the other refuses too, and both
// read the newest good file of the set instead. Reserved words (the first of each record, system
// words 8-11) are not checked.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr char kSystemSettingSet[] = "SystemSetting\\Log";
inline constexpr char kGameSettingSet[] = "GameSetting\\Log";
inline constexpr char kSettingExtension[] = "tmlog";
inline constexpr uint32_t kSystemSettingWords = 20;
inline constexpr uint32_t kGameSettingWords = 8;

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

// Whether every ranged word of a whole record lies in its range on a multiple of its step.
bool systemSettingWordsInRange(const uint8_t* record);
bool gameSettingWordsInRange(const uint8_t* record);
// The check of a stored record (`length` bytes without the check value): its size, then its
// words.
bool systemSettingRecordIsGood(const uint8_t* data, uint32_t length);
bool gameSettingRecordIsGood(const uint8_t* data, uint32_t length);

// The factory values of a record's words; reserved words 0.
void systemSettingDefaults(int32_t (&words)[kSystemSettingWords]);
void gameSettingDefaults(int32_t (&words)[kGameSettingWords]);
