// Test support for the service mode's records: the record library in a fresh directory under a
// virtual clock, the program's data manager, and the records written and read as the game
// does it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "os/file/file_test_support.h"
#include "os/time/clock.h"
#include "platform/records/record_file.h"
#include "platform/records/record_file_local.h"
#include "servicemode/test_mode_data.h"
#include "servicemode/test_mode_program.h"

namespace sm_test {

// Waits (real time, bounded) until the set's request has finished; answers its result.
inline int finish(RecordSet& set) {
    for (int i = 0; i < 30000 && set.isBusy(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(set.isBusy(), 0) << "request did not finish";
    return set.lastResult();
}

// Waits (bounded) until the program's records are idle.
inline bool waitRecordsIdle() {
    for (int i = 0; i < 30000 && !isRecordIoIdle(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return isRecordIoIdle();
}

inline std::vector<uint8_t> bytesOf(const void* record, size_t size) {
    const auto* p = static_cast<const uint8_t*>(record);
    return std::vector<uint8_t>(p, p + size);
}

template <class T>
std::vector<uint8_t> bytesOf(const T& record) {
    return bytesOf(&record, sizeof record);
}

// Reads a set's newest good file the way the game reads it (the library running); false when
// there is none.
inline bool readAsGame(const char* setName, uint32_t size, std::vector<uint8_t>* out) {
    RecordSet set;
    auto accept = +[](const uint8_t*, uint32_t length, const char*, void* user) {
        return int(length == *static_cast<uint32_t*>(user));
    };
    if (set.requestRead(setName, "tmlog", accept, &size, false) != kRecordDone) return false;
    const int r = finish(set);
    if (r != kRecordDone && r != kRecordOlderUsed) return false;
    out->assign(set.data(), set.data() + set.length());
    return true;
}

class RecordsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        clock.setUnixTime100ns(int64_t(1413549296) * 10'000'000);  // 2014-10-17 12:34:56
        os::setClock(&clock);
        settings.driveRoot = dir.path();
        ASSERT_EQ(recordFileInit(settings), kRecordDone);
    }
    void TearDown() override {
        destroySettingData();
        recordFileSetWriteHook(nullptr);
        recordFileShutdown();
        os::setClock(nullptr);
    }

    // The program's start: records created, read and applied.
    void startData() {
        createSettingData();
        ASSERT_TRUE(waitRecordsIdle());
        ASSERT_EQ(isSettingDataReady(), 1);
    }

    // Stores `bytes` as a new file of a set, as any writer would.
    void store(const char* setName, const std::vector<uint8_t>& bytes) {
        RecordSet set;
        ASSERT_EQ(set.prepareRecord(bytes.data(), uint32_t(bytes.size())), kRecordDone);
        ASSERT_EQ(set.requestWrite(setName, "tmlog", -1, true), kRecordDone);
        ASSERT_EQ(finish(set), kRecordDone);
        clock.advanceMs(1000);  // the next file is newer
    }

    bool readAsGame(const char* setName, uint32_t size, std::vector<uint8_t>* out) {
        return sm_test::readAsGame(setName, size, out);
    }

    SYSTEMSETTING_VALUE& system() {
        return *static_cast<SYSTEMSETTING_VALUE*>(getRecord("SYSTEMSETTING"));
    }
    GAMESETTING_VALUE& game() { return *static_cast<GAMESETTING_VALUE*>(getRecord("GAMESETTING")); }
    RANKING_VALUE& ranking() { return *static_cast<RANKING_VALUE*>(getRecord("RANKING")); }

    os::test::TempDir dir;
    os::VirtualClock clock;
    RecordFileSettings settings;
};

// The factory values word by word (offsets 0, 4, ... 76), written out here rather than taken
// from the holder so that a wrong default image shows.
inline SYSTEMSETTING_VALUE systemDefaults() {
    return SYSTEMSETTING_VALUE{{0, 0, 0, 1,           // reserved, coin, coin type, coin shoot type
                                50, 100, 100, 100,    // master volume, three volumes
                                0, 0, 0, 0,           // reserved
                                1, 1,                 // switches at 48 and 52
                                0, 9, 0, 0, 0, 15}};  // time window: off, 9:00 to 0:00, notice 15
}
inline GAMESETTING_VALUE gameDefaults() {
    return GAMESETTING_VALUE{{0, 2, 1, 1, 1, 1, 0, 1}};
}

}  // namespace sm_test
