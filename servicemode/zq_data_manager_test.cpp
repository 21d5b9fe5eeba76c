/*
 * Checks the settings records end to end: a test stores raw record files or edits the live
 * records, starts or saves the data, and compares bytes, load states and the files read back. The
 * manager's indexes are 0 for the game record, 1 for the system record and 2 for the ranking.
 * Saves only queue their writes, so a test waits for the records to be idle before it looks at
 * files or results. The last tests use a manager of their own and the generator that joins two
 * records into one configuration block.
 */
#include <sys/stat.h>

#include "os/file/file.h"
#include "platform/records/record_file_local.h"
#include "servicemode/test_mode_platform.h"
#include "servicemode/test_mode_test_support.h"

namespace {

using sm_test::bytesOf;
using sm_test::gameDefaults;
using sm_test::systemDefaults;

// Adds nothing to the fixture, but gives these tests their suite name and the parameterised suite
// below a base to share.
class DataManagerTest : public sm_test::RecordsFixture {};

TEST_F(DataManagerTest, WithoutFilesEveryRecordHoldsItsDefaults) {
    startData();
    EXPECT_EQ(bytesOf(system()), bytesOf(systemDefaults()));
    EXPECT_EQ(bytesOf(game()), bytesOf(gameDefaults()));
    EXPECT_EQ(ranking().word[0], 0);
    EXPECT_EQ(ranking().word[1], 0);
    zq::ZQDataManager* manager = getDataManager();
    ASSERT_EQ(manager->getCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(manager->getLoadState(i), zq::ZQDataManager::kDefaultNoFile);
        EXPECT_EQ(manager->getResult(i), kRecordNoFile);
    }
    EXPECT_TRUE(manager->describeLoad().empty());  // a fresh cabinet is not an error
}

TEST_F(DataManagerTest, SavedRecordsAreWhatTheGameReads) {
    startData();
    // The kSys and kGame constants are byte offsets, so dividing by 4 gives the index of the
    // 32-bit word.
    system().word[kSysCoinType / 4] = 1;
    system().word[kSysCoin / 4] = 7;
    game().word[kGameDifficulty / 4] = 5;
    ranking().word[1] = 1234;
    EXPECT_EQ(saveAllRecords(), 3);
    ASSERT_TRUE(sm_test::waitRecordsIdle());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(getDataManager()->getResult(i), kRecordDone);

    // Reads the files back without the manager. The sizes are those of the whole records: 80 bytes
    // are 20 words, 32 are 8 and 8 are 2.
    std::vector<uint8_t> back;
    ASSERT_TRUE(readAsGame("SystemSetting\\Log", 80, &back));
    EXPECT_EQ(back, bytesOf(system()));
    ASSERT_TRUE(readAsGame("GameSetting\\Log", 32, &back));
    EXPECT_EQ(back, bytesOf(game()));
    ASSERT_TRUE(readAsGame("Ranking\\Log", 8, &back));
    EXPECT_EQ(back, bytesOf(ranking()));

    // The next start reads them.
    const std::vector<uint8_t> saved = bytesOf(system());
    // `saved` is a copy made before the teardown, so the comparison after the restart does not
    // depend on the old storage.
    destroySettingData();
    startData();
    EXPECT_EQ(bytesOf(system()), saved);
    EXPECT_EQ(game().word[kGameDifficulty / 4], 5);
    EXPECT_EQ(ranking().word[1], 1234);
    EXPECT_EQ(getDataManager()->getLoadState(1), zq::ZQDataManager::kLoaded);
}

TEST_F(DataManagerTest, SavedFilesAreOwnerOnly) {
    startData();
    ASSERT_EQ(saveAllRecords(), 3);
    ASSERT_TRUE(sm_test::waitRecordsIdle());
    RecordSet set;
    // A separate read of the saved file, without a check callback, made only to learn the path it
    // is stored under.
    ASSERT_EQ(set.requestRead("SystemSetting\\Log", "tmlog", nullptr, nullptr, false), 0);
    ASSERT_EQ(sm_test::finish(set), kRecordDone);
    struct stat st;
    ASSERT_EQ(::stat(set.storedPath(), &st), 0);
    // The mask keeps the group and other permission bits: mode 0600 gives 0 and passes, while 0640
    // gives 0040 and fails.
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

// A nonzero first word does not make a file bad: it is accepted and the word is then set to 0. The
// ranking's 8 in the second word shows that the file itself was loaded and not replaced by
// defaults.
TEST_F(DataManagerTest, ReservedFirstWordsAreClearedOnLoad) {
    SYSTEMSETTING_VALUE s = systemDefaults();
    s.word[0] = 99;
    GAMESETTING_VALUE g = gameDefaults();
    g.word[0] = -5;
    RANKING_VALUE r{{7, 8}};
    store("SystemSetting\\Log", bytesOf(s));
    store("GameSetting\\Log", bytesOf(g));
    store("Ranking\\Log", bytesOf(r));
    startData();
    EXPECT_EQ(system().word[0], 0);
    EXPECT_EQ(game().word[0], 0);
    EXPECT_EQ(ranking().word[0], 0);
    EXPECT_EQ(ranking().word[1], 8);
}

// A newer file that is not a good record is passed over for the older good one; with no good
// file at all the factory values are used and the operator's log says so.
struct BadFileCase {
    // `what` goes into failure messages. `name` becomes part of the test's name, so it may hold
    // only letters, digits and underscores.
    const char* what;
    // A function and not the bytes, so the record is built when the test runs and not when the
    // cases are registered.
    std::vector<uint8_t> (*make)();
    const char* name;
};

// One byte more than the record, 80 + 1 = 81, with every value still good, so only the size check
// can refuse it.
std::vector<uint8_t> wrongSize() {
    std::vector<uint8_t> v = bytesOf(systemDefaults());
    v.push_back(0);
    return v;
}
std::vector<uint8_t> coinOutOfRange() {
    SYSTEMSETTING_VALUE s = systemDefaults();
    s.word[kSysCoin / 4] = 11;
    return bytesOf(s);
}
std::vector<uint8_t> volumeNegative() {
    SYSTEMSETTING_VALUE s = systemDefaults();
    s.word[kSysMasterVolume / 4] = -1;
    return bytesOf(s);
}
// 7 would be a valid minute on a clock, but the setting moves in steps and 7 is not on one.
std::vector<uint8_t> minuteOffStep() {
    SYSTEMSETTING_VALUE s = systemDefaults();
    s.word[kSysStartMinute / 4] = 7;
    return bytesOf(s);
}
// The largest 32-bit signed value, so a range check that added to it first would overflow.
std::vector<uint8_t> hourTooLarge() {
    SYSTEMSETTING_VALUE s = systemDefaults();
    s.word[kSysEndHour / 4] = 0x7FFFFFFF;
    return bytesOf(s);
}

class BadSystemFileTest : public DataManagerTest,
                          public ::testing::WithParamInterface<BadFileCase> {};

// The bad file is stored second and is therefore the newest. The load state of 1, the system
// record, tells an older file from factory values, which the bytes alone might not.
TEST_P(BadSystemFileTest, OlderGoodFileIsUsed) {
    SYSTEMSETTING_VALUE good = systemDefaults();
    good.word[kSysCoinShootType / 4] = 0;
    store("SystemSetting\\Log", bytesOf(good));
    store("SystemSetting\\Log", GetParam().make());
    startData();
    EXPECT_EQ(bytesOf(system()), bytesOf(good)) << GetParam().what;
    EXPECT_EQ(getDataManager()->getLoadState(1), zq::ZQDataManager::kLoadedOlder);
    ASSERT_EQ(getDataManager()->describeLoad().size(), 1u);
    EXPECT_NE(getDataManager()->describeLoad()[0].find("SYSTEMSETTING"), std::string::npos);
}

// With no older file to fall back on, the state must be damaged and not missing, because only the
// former gives the operator a log line.
TEST_P(BadSystemFileTest, AloneItGivesFactoryValuesAndSaysSo) {
    store("SystemSetting\\Log", GetParam().make());
    startData();
    EXPECT_EQ(bytesOf(system()), bytesOf(systemDefaults())) << GetParam().what;
    EXPECT_EQ(getDataManager()->getLoadState(1), zq::ZQDataManager::kDefaultDamaged);
    std::vector<std::string> lines = getDataManager()->describeLoad();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("factory settings"), std::string::npos);
    // Saving writes the factory values, not the bad file back.
    ASSERT_EQ(saveAllRecords(), 3);
    ASSERT_TRUE(sm_test::waitRecordsIdle());
    std::vector<uint8_t> back;
    ASSERT_TRUE(readAsGame("SystemSetting\\Log", 80, &back));
    EXPECT_EQ(back, bytesOf(systemDefaults()));
}

// Each case runs through both tests above, so five cases make ten tests. The last argument turns a
// case into its name suffix, such as Coin11.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadSystemFileTest,
    ::testing::Values(BadFileCase{"81 bytes", &wrongSize, "WrongSize"},
                      BadFileCase{"coin 11", &coinOutOfRange, "Coin11"},
                      BadFileCase{"volume -1", &volumeNegative, "VolumeNegative"},
                      BadFileCase{"minute 7", &minuteOffStep, "MinuteOffStep"},
                      BadFileCase{"hour 2^31-1", &hourTooLarge, "HourTooLarge"}),
    [](const ::testing::TestParamInfo<BadFileCase>& info) { return std::string(info.param.name); });

// The same refusal for the game record, index 0: the size is right, and a difficulty of 8 alone
// makes the file bad.
TEST_F(DataManagerTest, GameRecordOutOfRangeIsRefused) {
    GAMESETTING_VALUE g = gameDefaults();
    g.word[kGameDifficulty / 4] = 8;
    store("GameSetting\\Log", bytesOf(g));
    startData();
    EXPECT_EQ(bytesOf(game()), bytesOf(gameDefaults()));
    EXPECT_EQ(getDataManager()->getLoadState(0), zq::ZQDataManager::kDefaultDamaged);
}

// Each holder takes a file of exactly its record's size only: one byte more is refused, and with
// no other file the factory values are used.
TEST_F(DataManagerTest, GameAndRankingFilesOfAnotherSizeAreRefused) {
    // These files are 33 and 9 bytes long. Had the ranking been accepted, its second word would be
    // 55 and not 0.
    std::vector<uint8_t> g = bytesOf(GAMESETTING_VALUE{{0, 7, 3, 3, 3, 3, 1, 0}});
    g.push_back(0);
    std::vector<uint8_t> r = bytesOf(RANKING_VALUE{{0, 55}});
    r.push_back(0);
    store("GameSetting\\Log", g);
    store("Ranking\\Log", r);
    startData();
    EXPECT_EQ(bytesOf(game()), bytesOf(gameDefaults()));
    EXPECT_EQ(ranking().word[1], 0);
    EXPECT_EQ(getDataManager()->getLoadState(0), zq::ZQDataManager::kDefaultDamaged);
    EXPECT_EQ(getDataManager()->getLoadState(2), zq::ZQDataManager::kDefaultDamaged);
    // No system file was stored, so that record reports a missing file: one record's bad file does
    // not affect another's state.
    EXPECT_EQ(getDataManager()->getLoadState(1), zq::ZQDataManager::kDefaultNoFile);
}

TEST_F(DataManagerTest, SavingWritesGameThenSystemThenRanking) {
    startData();
    // The hook's lambda captures nothing and reaches these through static storage. They outlive
    // the test, so the list is cleared for a repeated run.
    static std::vector<std::string> order;
    static std::string base;
    order.clear();
    std::string dataDirectory;
    ASSERT_TRUE(recordFileDataDirectory(settings, &dataDirectory));
    base = dir.path() + "/D/" + dataDirectory + "/";
    recordFileSetWriteHook([](int step) {
        if (step != 2) return;
        // The sets whose folder holds a file so far, at each finished write.
        std::string seen;
        // The names are tried in a fixed order, so `seen` shows which folders are filled and not
        // when. The write order comes from the growth between entries: one name after the first
        // write, two after the second, three after the third.
        for (const char* name : {"GameSetting", "SystemSetting", "Ranking"}) {
            os::FileFinder files;
            os::FindData data;
            if (files.findFirst((base + name + "/*").c_str(), &data))
                seen += std::string(name) + " ";
        }
        order.push_back(seen);
    });
    ASSERT_EQ(saveAllRecords(), 3);
    ASSERT_TRUE(sm_test::waitRecordsIdle());
    EXPECT_EQ(order, (std::vector<std::string>{"GameSetting ", "GameSetting SystemSetting ",
                                               "GameSetting SystemSetting Ranking "}));
}

// How many sets are still busy at the second save depends on timing, so only the bounds 0 to 3 can
// be asserted. After the wait no set is busy, and all three must be queued again.
TEST_F(DataManagerTest, BusySetIsSkippedInThatSave) {
    startData();
    ASSERT_EQ(saveAllRecords(), 3);
    // Straight after: sets still writing are skipped, the others written again.
    const int again = saveAllRecords();
    EXPECT_GE(again, 0);
    EXPECT_LE(again, 3);
    ASSERT_TRUE(sm_test::waitRecordsIdle());
    EXPECT_EQ(saveAllRecords(), 3);
    ASSERT_TRUE(sm_test::waitRecordsIdle());
}

TEST_F(DataManagerTest, RegistrationAndLookups) {
    zq::ZQDataManager manager;
    void* a = manager.registerRecord("A", "A\\Log", "tmlog", 8, new CTestModeData_Ranking);
    ASSERT_NE(a, nullptr);
    // The second holder is deleted by the refused call, so the test does not free it. The first
    // registration must stay in place.
    EXPECT_EQ(manager.registerRecord("A", "B\\Log", "tmlog", 8, new CTestModeData_Ranking),
              nullptr);
    EXPECT_EQ(manager.getRecord("A"), a);
    EXPECT_EQ(manager.getRecord("a"), nullptr);
    EXPECT_EQ(manager.getRecord(nullptr), nullptr);
    // With one record registered, 1 is the first index past the end and -1 the one before the
    // start.
    EXPECT_EQ(manager.getResult(1), kRecordNoFile);
    EXPECT_EQ(manager.getResult(-1), kRecordNoFile);
    // Byte offset 4 is the second word. It holds 77 until the reset runs the holder's defaults,
    // which put 0 there.
    recordWord(a, 4) = 77;
    manager.resetRecord("A");
    EXPECT_EQ(recordWord(a, 4), 0);
    manager.resetRecord("missing");  // nothing
}

TEST_F(DataManagerTest, ConfigIsTheSystemRecordThenTheGameRecord) {
    startData();
    system().word[kSysNoticeMinutes / 4] = 25;
    game().word[kGameBonusGame / 4] = 0;
    TestModeTarvoConfigGenerator generator;
    EXPECT_EQ(generator.getConfigSize(), 112);
    // The filler differs from zero, so bytes the generator failed to write would show in the
    // comparison. The size is 80 bytes of system record plus 32 of game record.
    std::vector<uint8_t> buffer(112, 0xEE);
    EXPECT_EQ(generator.getConfig(3, buffer.data(), 112), 1);
    std::vector<uint8_t> expected = bytesOf(system());
    std::vector<uint8_t> g = bytesOf(game());
    expected.insert(expected.end(), g.begin(), g.end());
    EXPECT_EQ(buffer, expected);

    // 120 bytes, so that even the largest size tried stays inside the buffer. A refused size must
    // leave all of them untouched, also when the buffer would have been large enough.
    std::vector<uint8_t> other(120, 0xEE);
    for (int32_t size : {0, 111, 113, 120}) {
        EXPECT_EQ(generator.getConfig(0, other.data(), size), 0) << size;
    }
    EXPECT_EQ(other, std::vector<uint8_t>(120, 0xEE));
    // As the network client asks for it.
    RkvTarvoConfigGenerator& base = generator;
    EXPECT_EQ(base.size(0), 112);
    // 80 bytes would hold the system record alone; a partial configuration is refused through the
    // base class too.
    EXPECT_FALSE(base.fill(0, other.data(), 80));
}

}  // namespace
