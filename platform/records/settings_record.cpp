#include "platform/records/settings_record.h"

#include <cstring>
#include <iterator>

namespace {

int32_t wordAt(const uint8_t* data, int32_t offset) {
    int32_t v;
    std::memcpy(&v, data + offset, sizeof v);
    return v;
}

bool inRange(const uint8_t* data, const SettingField* fields, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const SettingField& f = fields[i];
        const int32_t v = wordAt(data, f.offset);
        if (v < f.minimum || v > f.maximum || (v - f.minimum) % f.step != 0) return false;
    }
    return true;
}

template <size_t N>
void defaultsOf(const SettingField* fields, size_t count, int32_t (&words)[N]) {
    std::memset(words, 0, sizeof words);
    for (size_t i = 0; i < count; ++i) words[fields[i].offset / 4] = fields[i].defaultValue;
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

bool systemSettingWordsInRange(const uint8_t* record) {
    return inRange(record, kSystemSettingFields, kSystemSettingFieldCount);
}

bool gameSettingWordsInRange(const uint8_t* record) {
    return inRange(record, kGameSettingFields, kGameSettingFieldCount);
}

bool systemSettingRecordIsGood(const uint8_t* data, uint32_t length) {
    return data && length == kSystemSettingWords * 4 && systemSettingWordsInRange(data);
}

bool gameSettingRecordIsGood(const uint8_t* data, uint32_t length) {
    return data && length == kGameSettingWords * 4 && gameSettingWordsInRange(data);
}

void systemSettingDefaults(int32_t (&words)[kSystemSettingWords]) {
    defaultsOf(kSystemSettingFields, kSystemSettingFieldCount, words);
}

void gameSettingDefaults(int32_t (&words)[kGameSettingWords]) {
    defaultsOf(kGameSettingFields, kGameSettingFieldCount, words);
}
