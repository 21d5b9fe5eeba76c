/*
 * Drives the record library on a temporary directory under a virtual clock and checks its private
 * helpers against values worked out separately. The fixture's helpers queue a request on a
 * short-lived RecordSet, poll until the worker has published, and copy out result, bytes and names
 * before the set goes. Since plain names order the saves, tests steer the clock and look at which
 * file wins, stays or goes. Busy, queue and shutdown tests hold the worker inside the write hook;
 * others fork children that are paused or killed around a write. The library is shut down before a
 * fork, as a child inherits no worker thread.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os/time/clock.h"
#include "os/crypto/md5.h"
#include "os/crypto/rc4.h"
#include "os/file/file.h"
#include "os/file/file_test_support.h"
#include "platform/records/record_file.h"
#include "platform/records/record_file_local.h"

namespace {

// The part before the last separator is the folder below the data directory, the rest is the
// prefix of the plain file names: this set lives in SystemSetting and its files begin with "Log".
constexpr const char* kSystemSet = "SystemSetting\\Log";
constexpr const char* kGameSet = "GameSetting\\Log";
constexpr const char* kExtension = "tmlog";

// Turns calendar fields into 100 ns units since 1970, so one second is 10,000,000 units. timegm
// applies no time zone, and the tests expect the same digits back in file names: 12:34:56 set here
// must appear as "_123456_".
int64_t unixTime(int year, int month, int day, int hour, int minute, int second) {
    struct tm t = {};
    // struct tm counts years from 1900 and months from 0, so 2014 and October are passed on as 114
    // and 9.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return int64_t(timegm(&t)) * 10'000'000;
}

// Builds the expected stored names without the library's encoder. The loop variable is unsigned so
// that a byte such as 0xE1 indexes digits 14 and 1 ("e1"); a negative char would index before the
// table.
std::string hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : bytes) {
        s += kDigits[c >> 4];
        s += kDigits[c & 15];
    }
    return s;
}

// The key stream applied independently of the library: RC4 keyed by the MD5 of the phrase.
std::string rc4(const std::string& passPhrase, std::string bytes) {
    crypto::Md5Digest key;
    crypto::md5(passPhrase.data(), passPhrase.size(), &key);
    // A cipher object is made on each call, so the key stream starts afresh, as it does for each
    // name and each file in the library. As RC4 only XORs, the same function enciphers and
    // deciphers.
    crypto::Rc4 cipher(key.data(), key.size());
    cipher.apply(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
    return bytes;
}

// Makes a record that can be told from others by its seed. Byte i is seed * 31 + i * 7 modulo 256:
// seed 1 starts 31, 38, 45, and seed 2 starts 62. As 31 is odd, two different seeds always differ
// in the first byte.
std::vector<uint8_t> pattern(uint32_t length, uint8_t seed) {
    std::vector<uint8_t> v(length);
    for (uint32_t i = 0; i < length; ++i) v[i] = static_cast<uint8_t>(seed * 31 + i * 7);
    return v;
}

// Accepts by length alone; the length a validator gets leaves out the two bytes of the check
// value, so an 80-byte record is stored as 82 bytes and judged as 80.
int acceptSystem(const uint8_t*, uint32_t length, const char*, void*) { return length == 80; }
int acceptGame(const uint8_t*, uint32_t length, const char*, void*) { return length == 32; }

// Waits (real time, bounded) until the set's request has finished; answers its result.
int finish(RecordSet& set) {
    // Polls in real time because the library's clock is virtual and stands still unless a test
    // moves it. The bound is 30000 sleeps of at least 1 ms, so a stuck worker fails the test after
    // about half a minute instead of hanging it.
    for (int i = 0; i < 30000 && set.isBusy(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Does not end the test: the last result is still returned, and the caller's own comparison
    // then runs as well.
    EXPECT_EQ(set.isBusy(), 0) << "request did not finish";
    return set.lastResult();
}

// Gives each test its own directory, a clock standing at 2014-10-17 12:34:56 and a running
// library. Tests that shut the library down start it again at the end or leave it stopped;
// TearDown copes with both, since it ignores the result of the shutdown.
class RecordFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        // The clock is set and installed before the library starts, so the worker never names a
        // file after the real time.
        clock.setUnixTime100ns(unixTime(2014, 10, 17, 12, 34, 56));
        os::setClock(&clock);
        settings.driveRoot = dir.path();
        ASSERT_EQ(recordFileInit(settings), kRecordDone);
    }
    void TearDown() override {
        // The order matters: the hook goes first so that no later write stops in it, the shutdown
        // then joins the worker, and only after that is the clock taken away, which is a member of
        // this object and would otherwise be read while being destroyed.
        recordFileSetWriteHook(nullptr);
        recordFileShutdown();
        os::setClock(nullptr);
    }

    void setTime(int year, int month, int day, int hour, int minute, int second) {
        clock.setUnixTime100ns(unixTime(year, month, day, hour, minute, second));
    }

    // Writes `record` as a new file of `setName`; answers the result.
    int write(const char* setName, const std::vector<uint8_t>& record, int32_t keep = -1) {
        // Each call uses a new set, so no buffer or result of an earlier write can pass for this
        // one's.
        RecordSet set;
        EXPECT_EQ(set.prepareRecord(record.data(), static_cast<uint32_t>(record.size())),
                  kRecordDone);
        // Done means only that the request was queued; whether the file landed is known from
        // finish().
        EXPECT_EQ(set.requestWrite(setName, kExtension, keep, true), kRecordDone);
        int code = finish(set);
        // The names are copied into strings because the set's buffers end with this function.
        lastStored = set.storedPath();
        lastPlain = set.plainName();
        return code;
    }

    // Reads the newest good file through a new set. *out stays empty unless the result is 0 or 4,
    // the two codes after which the set's bytes are valid, so a stale vector from an earlier read
    // cannot satisfy a comparison.
    int read(const char* setName, RecordValidator validator, std::vector<uint8_t>* out) {
        RecordSet set;
        EXPECT_EQ(set.requestRead(setName, kExtension, validator, nullptr, false), kRecordDone);
        int code = finish(set);
        out->clear();
        if (code == kRecordDone || code == kRecordOlderUsed)
            out->assign(set.data(), set.data() + set.length());
        lastStored = set.storedPath();
        lastPlain = set.plainName();
        return code;
    }

    // The stored files of the set folder below the first numbered data directory.
    // With `hidden` the names beginning with '.' too.
    std::vector<std::string> files(const std::string& folder, bool hidden = false) {
        // The listing comes in whatever order the directory gives, and the names are enciphered,
        // so callers must decode and sort before they compare. Names beginning with a dot are left
        // out by default because the temporaries of writes have such names.
        std::vector<std::string> out;
        os::FileFinder finder;
        os::FindData data;
        std::string base = dataDirectoryPath() + "/" + folder + "/*";
        // Directories are skipped, which also drops the entries "." and ".." when hidden names are
        // asked for.
        for (bool more = finder.findFirst(base.c_str(), &data); more; more = finder.findNext(&data))
            if (!(data.attributes & os::kAttrDirectory) && (hidden || data.name[0] != '.'))
                out.push_back(data.name);
        return out;
    }

    // The record in a stored file below the first numbered data directory (empty when it fails
    // its check).
    std::vector<uint8_t> recordIn(const std::string& file) {
        // The test directory's reader takes paths relative to its root, hence the conversion of
        // the absolute data directory path.
        std::string bytes = dir.read(relative(dataDirectoryPath()) + "/" + file);
        // Holding the shared pointer keeps the library, and with it the cipher, alive until the
        // bytes are deciphered.
        std::shared_ptr<RecordLibrary> library = recordLibrary();
        if (!library || !recordFileDecipher(library->cipher, reinterpret_cast<uint8_t*>(bytes.data()),
                                            bytes.size()))
            return {};
        // Deciphering worked in place, so the bytes are plain now. Cutting two off the end cannot
        // run past the start, because shorter files have failed above.
        return std::vector<uint8_t>(bytes.begin(), bytes.end() - 2);
    }

    // The records of every stored file of a set folder, sorted.
    std::vector<std::vector<uint8_t>> recordsIn(const std::string& folder) {
        // A file that fails its check stays in the list as an empty record instead of being
        // skipped, so a leftover or damaged file makes the comparison with the expected records
        // fail.
        std::vector<std::vector<uint8_t>> records;
        for (const std::string& f : files(folder)) records.push_back(recordIn(folder + "/" + f));
        return sorted(std::move(records));
    }
    // Used on both sides of a comparison, because neither directory order nor enciphered names say
    // which record was saved first. It takes its argument by value and leaves the caller's list as
    // it was.
    static std::vector<std::vector<uint8_t>> sorted(std::vector<std::vector<uint8_t>> records) {
        std::sort(records.begin(), records.end());
        return records;
    }

    // A path below the test's directory, relative to it.
    std::string relative(const std::string& path) { return path.substr(dir.path().size() + 1); }

    // Computes the path from the fixture's settings, not from the running library: a test that
    // starts the library with another maker or game would look in the wrong folder. The "D"
    // matches the default drive letter.
    std::string dataDirectoryPath() {
        std::string name;
        recordFileDataDirectory(settings, &name);
        return dir.path() + "/D/" + name;
    }

    os::test::TempDir dir;
    os::VirtualClock clock;
    // Changes here reach the library only through the next recordFileInit, so a test that needs
    // other limits shuts it down first.
    RecordFileSettings settings;
    // Path of the file named by the last write or read of the fixture; tests damage, rename or
    // delete the file through it.
    std::string lastStored;
    std::string lastPlain;
};

// --- Check value ---------------------------------------------------------------------------

TEST(RecordFileChecksum, KnownValues) {
    const uint8_t abc[] = {0x61, 0x62, 0x63};
    // Stored low byte first, this value ends a file as the bytes E1 C2, which the file format
    // tests below look for.
    EXPECT_EQ(recordFileChecksum(abc, 3), 0xC2E1);
    // No bytes leave the starting value 0xFFFF, and the null pointer must not be read when the
    // size is 0.
    EXPECT_EQ(recordFileChecksum(nullptr, 0), 0xFFFF);
    // Worked out by hand from the remainder steps, apart from this code: bytes of 0x80 and
    // above count below zero, and several values have their top bit clear.
    struct Case {
        std::vector<uint8_t> bytes;
        uint16_t check;
    };
    // A single zero byte gives 0xFFFF, the same as no bytes at all. The pairs show that the value
    // is carried from one byte to the next, with negative bytes first, last and twice.
    const Case cases[] = {
        {{0x00}, 0xFFFF},       {{0x01}, 0xD78D},       {{0x61}, 0xBA97},
        {{0x7F}, 0x9F03},       {{0x80}, 0xD1DB},       {{0xFF}, 0x70DF},
        {{0x80, 0x01}, 0x7124}, {{0xE0, 0xD0}, 0xA533}, {{0xFF, 0xFF}, 0x7737},
    };
    for (const Case& c : cases)
        EXPECT_EQ(recordFileChecksum(c.bytes.data(), c.bytes.size()), c.check)
            << int(c.bytes[0]) << " of " << c.bytes.size();
    // Bytes count as signed values: 0x80 is not 128.
    const uint8_t high[] = {0x80};
    const uint8_t low[] = {0x7F};
    EXPECT_NE(recordFileChecksum(high, 1), recordFileChecksum(low, 1));
    // A changed byte changes the value.
    const uint8_t abd[] = {0x61, 0x62, 0x64};
    EXPECT_NE(recordFileChecksum(abd, 3), 0xC2E1);
}

// --- Names -----------------------------------------------------------------------------------

TEST(RecordFileNames, HexDigitPairs) {
    struct Case {
        const char* text;
        std::string bytes;
    };
    // A pair gives high * 16 + low cut to one byte: "zz" is 35 * 16 + 35 = 595, which leaves 83,
    // and "g1" is 16 * 16 + 1 = 257, which leaves 1. In "-5" the dash counts 0, so the result is
    // 5. Strings holding a zero byte are built with an explicit length, as they would otherwise
    // end there.
    const Case cases[] = {
        {"", ""},
        {"00ff7f", std::string("\x00\xff\x7f", 3)},
        {"AbaB", "\xab\xab"},
        {"1", ""},                                  // odd last digit ignored
        {"4142z", "AB"},                            // likewise
        {"zz", std::string(1, char((35 * 16 + 35) & 0xFF))},
        {"g1", std::string(1, char(16 * 16 + 1 - 256))},
        {"!!", std::string(1, '\0')},               // other characters count 0
        {"-5", "\x05"},
    };
    for (const Case& c : cases) EXPECT_EQ(recordFileHexToBytes(c.text), c.bytes) << c.text;
}

// Each refused row is one step away from an accepted name, so a loosened check shows up as a
// single failing row. The accepted form with the prefix "Log" is 3 + 19 + 6 = 28 characters:
// prefix, stamp, and ".tmlog".
TEST(RecordFileNames, PatternTable) {
    struct Case {
        const char* name;
        const char* prefix;
        bool matches;
    };
    // The prefix is compared with regard to case and the extension without. '?' stands for exactly
    // one character, so "Lg" does not fit "L?g". The characters ':' and '/' are the direct
    // neighbours of the digits and catch a range check that is off by one.
    const Case cases[] = {
        {"Log20141017_123456_000.tmlog", "Log", true},
        {"Log20141017_123456_998.TMLOG", "Log", true},   // extension without case
        {"LOG20141017_123456_000.tmlog", "Log", false},  // prefix exact
        {"Lxg20141017_123456_000.tmlog", "L?g", true},   // '?' any one character
        {"Lg20141017_123456_000.tmlog", "L?g", false},
        {"Log2014101_123456_000.tmlog", "Log", false},
        {"Log20141017-123456_000.tmlog", "Log", false},
        {"Log20141017_12345a_000.tmlog", "Log", false},
        {"Log20141017_123456_00.tmlog", "Log", false},
        {"Log20141017_123456_000tmlog", "Log", false},
        {"Log20141017_123456_000.tmlogx", "Log", false},
        {"Log20141017_123456_000.tmlo", "Log", false},
        {"Log20141017_123456_000.tmlog\xa0", "Log", false},  // byte 0x80 or above
        {"L\x80g20141017_123456_000.tmlog", "L?g", false},  // even where '?' takes it
        {"L\x7fg20141017_123456_000.tmlog", "L?g", true},
        {"Log2014101:_123456_000.tmlog", "Log", false},     // ':' follows '9'
        {"Log2014101/_123456_000.tmlog", "Log", false},     // '/' precedes '0'
        {"Log20141017_123456_000xtmlog", "Log", false},     // the dot before the extension
        {"Log", "Log", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(recordFileNameMatches(c.name, c.prefix, "tmlog"), c.matches) << c.name;
}

// The clock is used when its second with counter 000 sorts after the newest name; otherwise the
// newest name is counted up. The two clocks, one level with some names and one behind all of them,
// bring out both branches.
TEST(RecordFileNames, NextStampTable) {
    RecordTime now;
    now.year = 2014, now.month = 10, now.day = 17, now.hour = 12, now.minute = 34, now.second = 56;
    RecordTime behind;  // a clock behind every name below
    behind.year = 1990, behind.month = 1, behind.day = 1;
    struct Case {
        // A reference, so both clock values must outlive the table; they are locals of the same
        // test declared before it.
        const RecordTime& clock;
        const char* newest;
        const char* next;
    };
    // Counter 998 is still given out (997 gives 998), and only then does the second advance:
    // 12:34:59 with 998 becomes 12:35:00 with 000. The carry runs on through hour, day, month and
    // year. 2016 and 2000 have a 29 February, 2015 and 2100 have none.
    const Case cases[] = {
        {now, "", "20141017_123456_000"},                     // the first of its set
        {now, "20141017_123455_998", "20141017_123456_000"},  // the clock ahead of every name
        {now, "20141017_123456_000", "20141017_123456_001"},  // within the same second
        {now, "20300101_000000_004", "20300101_000000_005"},  // a name ahead of the clock
        {behind, "20141017_123456_997", "20141017_123456_998"},
        {behind, "20141017_123456_998", "20141017_123457_000"},
        {behind, "20141017_123459_998", "20141017_123500_000"},
        {behind, "20141017_125959_998", "20141017_130000_000"},
        {behind, "20141017_235959_998", "20141018_000000_000"},
        {behind, "20141031_235959_998", "20141101_000000_000"},
        {behind, "20141231_235959_998", "20150101_000000_000"},
        {behind, "20160228_235959_998", "20160229_000000_000"},  // leap years
        {behind, "20150228_235959_998", "20150301_000000_000"},
        {behind, "21000228_235959_998", "21000301_000000_000"},
        {behind, "20000228_235959_998", "20000229_000000_000"},
        {behind, "99991231_235959_998", ""},  // nothing follows
    };
    for (const Case& c : cases)
        EXPECT_EQ(recordFileNextStamp(c.clock, c.newest), c.next) << c.newest;
}

TEST(RecordFileNames, SetNameRules) {
    // Stands in length for the data directory name the worker puts in front: 32 digits and "_000"
    // make 36, and the separator makes 37. That leaves 128 - 37 = 91 characters for the caller's
    // set name.
    std::string prefix(36, 'a');
    prefix += "/";
    struct Case {
        std::string name;
        bool bad;
    };
    // A drive letter with a colon counts as absolute even when no separator follows. Both
    // separators split components, and ".." is refused in last place too, where it would name a
    // folder instead of a file prefix.
    const Case cases[] = {
        {"", true},
        {prefix + "SystemSetting\\Log", false},
        {prefix + std::string(91, 'x'), false},  // 128 characters
        {prefix + std::string(92, 'x'), true},   // 129
        {"\\abs\\Log", true},
        {"/abs/Log", true},
        {"D:rel\\Log", true},
        {prefix + "..\\Log", true},
        {prefix + "a/../../Log", true},
        {prefix + "a..b\\Log", false},
        {prefix + "..b\\Log", false},  // only a component of exactly ".." climbs
        {prefix + "...\\Log", false},
        {prefix + "a\\..", true},
        {"D:", true},
        {"x/", false},
    };
    for (const Case& c : cases) EXPECT_EQ(recordFileSetNameIsBad(c.name.c_str()), c.bad) << c.name;
    EXPECT_TRUE(recordFileSetNameIsBad(nullptr));
}

TEST_F(RecordFileTest, StoredNamesAreTheEncipheredPlainNamesInHex) {
    const char* plainNames[] = {"Log20141017_123456_000.tmlog", "Log20141017_123456_001.tmlog",
                                "a.b", "X"};
    std::shared_ptr<RecordLibrary> library = recordLibrary();
    ASSERT_TRUE(library);
    // "a.b" and "X" are no record names: encoding works on any bytes and leaves it to the name
    // match to decide what belongs to a set.
    for (const char* plain : plainNames) {
        std::string stored = recordFileEncodeName(library->cipher, plain);
        EXPECT_EQ(stored, hex(rc4(settings.passPhrase, plain))) << plain;
        // Two digits per byte, so a 28-character record name is stored under 56 characters.
        EXPECT_EQ(stored.size(), 2 * std::strlen(plain));
        EXPECT_EQ(recordFileDecodeName(library->cipher, stored.c_str()), plain);
        // Upper-case digits read back the same.
        std::string upper = stored;
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        EXPECT_EQ(recordFileDecodeName(library->cipher, upper.c_str()), plain);
    }
}

TEST_F(RecordFileTest, AFileHoldsAtLeastItsCheckValue) {
    std::shared_ptr<RecordLibrary> library = recordLibrary();
    ASSERT_TRUE(library);
    uint8_t bytes[2] = {0xFF, 0xFF};
    // Both sizes are below the two bytes of the check value and must fail without reading in front
    // of the buffer.
    EXPECT_FALSE(recordFileDecipher(library->cipher, bytes, 0));
    EXPECT_FALSE(recordFileDecipher(library->cipher, bytes, 1));
    // An empty record: its check value 0xFFFF alone, enciphered.
    const std::string image = rc4(settings.passPhrase, std::string("\xff\xff"));
    // The buffer is filled again because deciphering works in place and the calls above were given
    // the same bytes.
    std::memcpy(bytes, image.data(), 2);
    EXPECT_TRUE(recordFileDecipher(library->cipher, bytes, 2));
    // The caller finds the plain bytes in its own buffer afterwards, including the check value.
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFF);
    // Either byte of the check value wrong fails.
    for (int at : {0, 1}) {
        std::string bad = rc4(settings.passPhrase, std::string("\xff\xff"));
        // With a stream cipher a flipped bit in the file flips the same bit in the plain text, so
        // here FF FF becomes FE FF or FF FE and no other byte changes.
        bad[at] ^= 0x01;
        std::memcpy(bytes, bad.data(), 2);
        EXPECT_FALSE(recordFileDecipher(library->cipher, bytes, 2)) << at;
    }
}

TEST_F(RecordFileTest, DataDirectoryIsTheHashOfTheScrambledNames) {
    std::string name;
    // The scramble key is one byte and wraps: after 0x6B (107) comes 107 * 5 + 31 = 566, of which
    // 0x36 remains. A change to this arithmetic would move the folder, and saves made before would
    // no longer be found.
    ASSERT_TRUE(recordFileDataDirectory(settings, &name));
    ASSERT_EQ(name.size(), 36u);
    EXPECT_EQ(name.substr(32), "_000");
    // The first character that is no lowercase hexadecimal digit is the underscore at 32, so the
    // 32 before it are.
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), 32u);
    // "HalvekJOV_KV72" XORed with the key bytes 0x6B, 0x6B * 5 + 0x1F, ..., then MD5, worked out
    // apart from this code.
    EXPECT_EQ(name, "f74837dfe206f5cff5f9a38b76023ea2_000");
    RecordFileSettings other = settings;
    // One changed character of the identifier is enough for a separate folder, which keeps the
    // records of two games on one drive apart.
    other.gameId = "JOV_KV73";
    std::string otherName;
    ASSERT_TRUE(recordFileDataDirectory(other, &otherName));
    EXPECT_NE(otherName, name);
    // Hashed as a text: a scramble that turns the first byte to zero hashes nothing, whatever
    // follows (the MD5 of no bytes).
    RecordFileSettings zeroFirst = settings;
    // The maker's name begins with 'H', and 'H' XOR 'H' is zero, which ends the text before its
    // first character.
    zeroFirst.scrambleStart = 'H';
    ASSERT_TRUE(recordFileDataDirectory(zeroFirst, &otherName));
    EXPECT_EQ(otherName, "d41d8cd98f00b204e9800998ecf8427e_000");
}

// --- Round trips -----------------------------------------------------------------------------

TEST_F(RecordFileTest, SystemAndGameRecordsRoundTrip) {
    std::vector<uint8_t> system = pattern(80, 1), game = pattern(32, 2), back;
    ASSERT_EQ(write(kSystemSet, system), kRecordDone);
    // After a write only the last 28 characters of the plain name are compared, the length of the
    // file name itself; after a read, below, the name is expected to stand alone.
    EXPECT_EQ(lastPlain.substr(lastPlain.size() - 28), "Log20141017_123456_000.tmlog");
    ASSERT_EQ(write(kGameSet, game), kRecordDone);

    ASSERT_EQ(read(kSystemSet, acceptSystem, &back), kRecordDone);
    EXPECT_EQ(back, system);
    EXPECT_EQ(lastPlain, "Log20141017_123456_000.tmlog");
    ASSERT_EQ(read(kGameSet, acceptGame, &back), kRecordDone);
    EXPECT_EQ(back, game);
    // The game's validators refuse the other record's length.
    EXPECT_EQ(read(kGameSet, acceptSystem, &back), kRecordAllBad);
}

TEST_F(RecordFileTest, FileHoldsTheEncipheredRecordAndCheckValueOnly) {
    std::vector<uint8_t> record = {0x61, 0x62, 0x63};
    ASSERT_EQ(write(kGameSet, record), kRecordDone);
    std::vector<std::string> stored = files("GameSetting");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(recordFileHexToBytes(stored[0].c_str()),
              rc4(settings.passPhrase, "Log20141017_123456_000.tmlog"));
    std::string contents = dir.read(dataDirectoryPath().substr(dir.path().size() + 1) +
                                    "/GameSetting/" + stored[0]);
    // Three record bytes and the check value 0xC2E1, low byte first: five bytes in all, with no
    // header or length field. A reader therefore learns the record's length from the file size
    // minus two.
    EXPECT_EQ(rc4(settings.passPhrase, contents), std::string("abc\xe1\xc2"));
    struct stat st;
    ASSERT_EQ(::stat(lastStored.c_str(), &st), 0);
    // Read and write for the owner and nothing for others; the mask drops the file type bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The folders the library made are its owner's alone.
    for (const std::string& folder : {dir.path() + "/D", dataDirectoryPath(),
                                      dataDirectoryPath() + "/GameSetting"}) {
        // Checks the drive folder and the data directory as well as the set's folder, since the
        // first save has to make all three.
        ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
}

TEST_F(RecordFileTest, NewestFileWinsAndCountersOrderWritesOfOneSecond) {
    ASSERT_EQ(write(kSystemSet, pattern(80, 1)), kRecordDone);
    // The clock has not moved since the first write, so only the counter can set the two names
    // apart.
    ASSERT_EQ(write(kSystemSet, pattern(80, 2)), kRecordDone);
    EXPECT_EQ(lastPlain.substr(lastPlain.size() - 28), "Log20141017_123456_001.tmlog");
    std::vector<uint8_t> back;
    ASSERT_EQ(read(kSystemSet, acceptSystem, &back), kRecordDone);
    EXPECT_EQ(back, pattern(80, 2));
    // The counter may start again at 000 here: the second stands before it in the name, so
    // 123457_000 still sorts after 123456_001.
    setTime(2014, 10, 17, 12, 34, 57);
    ASSERT_EQ(write(kSystemSet, pattern(80, 3)), kRecordDone);
    ASSERT_EQ(read(kSystemSet, acceptSystem, &back), kRecordDone);
    EXPECT_EQ(back, pattern(80, 3));
}

TEST_F(RecordFileTest, KeepLeavesTheNewestFiles) {
    // These writes keep all files (keep is -1), so five of them are there when the pruning write
    // comes.
    for (int i = 0; i < 5; ++i) {
        setTime(2014, 10, 17, 12, 0, i);
        ASSERT_EQ(write(kSystemSet, pattern(80, uint8_t(i))), kRecordDone);
    }
    setTime(2014, 10, 17, 12, 0, 9);
    // The new file counts among the three kept: of the seconds 0, 1, 2, 3, 4 and 9 the last three
    // stay.
    ASSERT_EQ(write(kSystemSet, pattern(80, 9), 3), kRecordDone);
    std::vector<std::string> left = files("SystemSetting");
    std::vector<std::string> plain;
    std::shared_ptr<RecordLibrary> library = recordLibrary();
    // The names must be decoded before sorting, because enciphering does not preserve their order.
    for (const std::string& f : left) plain.push_back(recordFileDecodeName(library->cipher, f.c_str()));
    std::sort(plain.begin(), plain.end());
    EXPECT_EQ(plain, (std::vector<std::string>{"Log20141017_120003_000.tmlog",
                                               "Log20141017_120004_000.tmlog",
                                               "Log20141017_120009_000.tmlog"}));
}

// --- Bad files -------------------------------------------------------------------------------

class RecordFileDamageTest : public RecordFileTest {
protected:
    // Leaves a good older record (seed 1) directly below a newest one (seed 2), and is called
    // again and again by the damage table. On the second call the clock lies behind the names
    // present, so the pair becomes 120001_001 and 120001_002: the new pair still sorts on top of
    // the files damaged before.
    void writeOldAndNew() {
        setTime(2014, 10, 17, 12, 0, 0);
        ASSERT_EQ(write(kSystemSet, pattern(80, 1)), kRecordDone);
        setTime(2014, 10, 17, 12, 0, 1);
        ASSERT_EQ(write(kSystemSet, pattern(80, 2)), kRecordDone);
        newest = lastStored;
    }
    // Path of the seed 2 file, the one the tests damage.
    std::string newest;
};

TEST_F(RecordFileDamageTest, DamagedNewestFallsBackToTheOlderAndIsKept) {
    struct Damage {
        const char* what;
        std::string (*apply)(std::string);
    };
    // The file has 82 bytes. Byte 5 lies in the record, the last two are the check value. Cut to
    // 40 or grown to 83, the file ends in two other bytes, which are then taken for the check
    // value. One byte or none is too short to hold a check value.
    const Damage damages[] = {
        {"flipped byte", [](std::string s) { s[5] ^= 0x10; return s; }},
        {"flipped check value", [](std::string s) { s.back() ^= 1; return s; }},
        {"flipped low check byte", [](std::string s) { s[s.size() - 2] ^= 1; return s; }},
        {"cut short", [](std::string s) { return s.substr(0, 40); }},
        {"one byte", [](std::string s) { return s.substr(0, 1); }},
        {"empty", [](std::string) { return std::string(); }},
        {"grown", [](std::string s) { return s + "x"; }},
    };
    for (const Damage& d : damages) {
        writeOldAndNew();
        std::string contents;
        {
            std::ifstream in(newest, std::ios::binary);
            contents.assign(std::istreambuf_iterator<char>(in), {});
        }
        // Rewrites the file under its own name, so it stays the newest candidate and the read has
        // to try it first.
        std::ofstream(newest, std::ios::binary | std::ios::trunc) << d.apply(contents);
        std::vector<uint8_t> back;
        // Without a validator the refusal can only come from the check value or the length.
        EXPECT_EQ(read(kSystemSet, nullptr, &back), kRecordOlderUsed) << d.what;
        EXPECT_EQ(back, pattern(80, 1)) << d.what;
        // A read deletes nothing, so a file that fails its check stays on disk.
        EXPECT_TRUE(dir.exists(newest.substr(dir.path().size() + 1))) << d.what;
    }
}

TEST_F(RecordFileDamageTest, OnlyBadFilesAnswerAllBadAndStay) {
    writeOldAndNew();
    // This set first takes a good record, so that the end of the test can show what a failing read
    // does to it.
    RecordSet set;
    ASSERT_EQ(set.requestRead(kSystemSet, kExtension, nullptr, nullptr, false), kRecordDone);
    ASSERT_EQ(finish(set), kRecordDone);
    ASSERT_EQ(set.length(), 80u);
    // Opening with truncation is all that is needed here; the stream object ends at once and
    // leaves an empty file.
    for (const std::string& f : files("SystemSetting"))
        std::ofstream(dataDirectoryPath() + "/SystemSetting/" + f, std::ios::trunc);
    std::vector<uint8_t> back;
    EXPECT_EQ(read(kSystemSet, nullptr, &back), kRecordAllBad);
    EXPECT_EQ(files("SystemSetting").size(), 2u);
    // The set's earlier record is let go when the read begins: nothing is left of it.
    ASSERT_EQ(set.requestRead(kSystemSet, kExtension, nullptr, nullptr, false), kRecordDone);
    EXPECT_EQ(finish(set), kRecordAllBad);
    EXPECT_EQ(set.length(), 0u);
    EXPECT_EQ(set.data(), nullptr);
}

TEST_F(RecordFileDamageTest, ValidatorRefusalFallsBack) {
    writeOldAndNew();
    // Zero refuses. The lambda captures nothing, as it has to convert to the plain function
    // pointer RecordValidator, and it knows the newer record by its first byte, 62.
    auto refuseSecond = [](const uint8_t* data, uint32_t, const char*, void*) -> int {
        return data[0] != pattern(80, 2)[0];
    };
    std::vector<uint8_t> back;
    EXPECT_EQ(read(kSystemSet, refuseSecond, &back), kRecordOlderUsed);
    EXPECT_EQ(back, pattern(80, 1));
}

TEST_F(RecordFileTest, MissingSetAnswersNoFile) {
    std::vector<uint8_t> back;
    // Nothing has been saved yet, so a missing folder has to count as a set without files and not
    // as an error in opening.
    EXPECT_EQ(read(kSystemSet, nullptr, &back), kRecordNoFile);
}

// A file of the set that cannot be opened for reading is no candidate: the newest readable one
// is read, and with none left the answer says files exist that cannot be read.
TEST_F(RecordFileTest, FilesThatCannotBeOpenedAreCountedApart) {
    // Saved at 12:34:56; the pipe made below carries 12:35:00 and would win if it counted as a
    // candidate.
    ASSERT_EQ(write(kSystemSet, pattern(80, 1)), kRecordDone);
    const std::string readable = lastStored;
    std::shared_ptr<RecordLibrary> library = recordLibrary();
    // Named as a newer file of the set, but a pipe: it never opens as a file.
    const std::string pipe = dataDirectoryPath() + "/SystemSetting/" +
                             recordFileEncodeName(library->cipher, "Log20141017_123500_000.tmlog");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::vector<uint8_t> back;
    // The answer is 0, not 4: a file that does not open has not failed its check.
    ASSERT_EQ(read(kSystemSet, acceptSystem, &back), kRecordDone);
    EXPECT_EQ(back, pattern(80, 1));
    // Now the pipe is the only name left in the set, which turns "no file" into "files exist, none
    // opens".
    ASSERT_TRUE(os::deleteFile(readable.c_str()));
    EXPECT_EQ(read(kSystemSet, acceptSystem, &back), kRecordUnreadable);
    ::unlink(pipe.c_str());
    EXPECT_EQ(read(kSystemSet, acceptSystem, &back), kRecordNoFile);
}

// A stored name that deciphers to a file name followed by a zero byte and more is no file of
// the set, however new the name before the zero looks.
TEST_F(RecordFileTest, NamesWithAZeroByteAreNoFilesOfTheSet) {
    // The older of two good saves, and the one that must be read once the newer has lost its valid
    // name.
    ASSERT_EQ(write(kSystemSet, pattern(80, 1)), kRecordDone);
    setTime(2014, 10, 17, 12, 34, 57);
    ASSERT_EQ(write(kSystemSet, pattern(80, 2)), kRecordDone);
    std::shared_ptr<RecordLibrary> library = recordLibrary();
    // The name has 28 + 1 + 1 = 30 bytes before enciphering. Adding the zero as a char keeps it in
    // the string, and the file's contents stay good, so only the name can exclude it.
    const std::string renamed =
        lastStored.substr(0, lastStored.find_last_of('/') + 1) +
        recordFileEncodeName(library->cipher,
                             std::string("Log20141017_123457_000.tmlog") + '\0' + "x");
    ASSERT_TRUE(os::moveFile(lastStored.c_str(), renamed.c_str(), false));
    std::vector<uint8_t> back;
    ASSERT_EQ(read(kSystemSet, acceptSystem, &back), kRecordDone);
    EXPECT_EQ(back, pattern(80, 1));
    EXPECT_EQ(lastPlain, "Log20141017_123456_000.tmlog");
}

// A '?' in the set's file prefix takes files of either case there; they sort by their names
// without regard to case, so the date decides.
TEST_F(RecordFileTest, NewestIsChosenByNameWithoutRegardToCase) {
    // Three files on three days, each under its own spelling of the prefix, in one folder.
    setTime(2014, 10, 17, 12, 0, 0);
    ASSERT_EQ(write("SystemSetting\\Log", pattern(80, 1)), kRecordDone);
    setTime(2014, 10, 18, 12, 0, 0);
    ASSERT_EQ(write("SystemSetting\\LOg", pattern(80, 2)), kRecordDone);
    setTime(2014, 10, 19, 12, 0, 0);
    ASSERT_EQ(write("SystemSetting\\Lug", pattern(80, 3)), kRecordDone);
    setTime(2014, 10, 20, 12, 0, 0);
    std::vector<uint8_t> back;
    // "L?g" takes all three files, since the middle letter may be anything.
    ASSERT_EQ(read("SystemSetting\\L?g", acceptSystem, &back), kRecordDone);
    EXPECT_EQ(back, pattern(80, 3));
    EXPECT_EQ(lastPlain, "Lug20141019_120000_000.tmlog");
    // Outside the '?' the prefix is compared exactly, so "LO?" takes "LOg" and not "Log".
    ASSERT_EQ(read("SystemSetting\\LO?", acceptSystem, &back), kRecordDone);
    EXPECT_EQ(back, pattern(80, 2));
    // "LOg" of the 18th against "Log" of the 17th: the later date wins whatever the case.
    ASSERT_EQ(read("SystemSetting\\Lug", acceptSystem, &back), kRecordDone);
    // Removes the file of the 19th, which the read above has just named. Of the two left, a
    // comparison by bytes would put "Log" last, because 'o' is greater than 'O'.
    ASSERT_TRUE(os::deleteFile(lastStored.c_str()));
    ASSERT_EQ(read("SystemSetting\\L?g", acceptSystem, &back), kRecordDone);
    EXPECT_EQ(back, pattern(80, 2));
    EXPECT_EQ(lastPlain, "LOg20141018_120000_000.tmlog");
}

// A read into a temporary buffer checks the newest file and names it, and leaves the set's
// record as it was.
TEST_F(RecordFileTest, ATemporaryReadKeepsTheSetsRecord) {
    setTime(2014, 10, 17, 12, 0, 0);
    ASSERT_EQ(write(kSystemSet, pattern(80, 1)), kRecordDone);
    RecordSet set;
    // A normal read first gives the set a record of its own, seed 1.
    ASSERT_EQ(set.requestRead(kSystemSet, kExtension, acceptSystem, nullptr, false), kRecordDone);
    ASSERT_EQ(finish(set), kRecordDone);
    setTime(2014, 10, 17, 12, 0, 1);
    ASSERT_EQ(write(kSystemSet, pattern(80, 2)), kRecordDone);
    ASSERT_EQ(set.requestRead(kSystemSet, kExtension, acceptSystem, nullptr, true), kRecordDone);
    ASSERT_EQ(finish(set), kRecordDone);
    // The temporary read reports the name of the file it checked, so from here on the name and the
    // bytes in the set belong to different files.
    EXPECT_EQ(std::string(set.plainName()), "Log20141017_120001_000.tmlog");
    ASSERT_EQ(set.length(), 80u);
    EXPECT_EQ(std::vector<uint8_t>(set.data(), set.data() + 80), pattern(80, 1));
    // The check still applies.
    ASSERT_EQ(set.requestRead(kSystemSet, kExtension, acceptGame, nullptr, true), kRecordDone);
    // Both files have 80 bytes and the validator wants 32, so both are refused. A normal read
    // would have let the set's record go at its start; the temporary one leaves it even when it
    // fails.
    EXPECT_EQ(finish(set), kRecordAllBad);
    ASSERT_EQ(set.length(), 80u);
    EXPECT_EQ(std::vector<uint8_t>(set.data(), set.data() + 80), pattern(80, 1));
}

// Keeping no files still keeps the one just written.
TEST_F(RecordFileTest, KeepingNoneLeavesOnlyTheNewFile) {
    for (int i = 0; i < 3; ++i) {
        setTime(2014, 10, 17, 12, 0, i);
        ASSERT_EQ(write(kSystemSet, pattern(80, uint8_t(i))), kRecordDone);
    }
    setTime(2014, 10, 17, 12, 0, 9);
    // With keep 0 the three older files are removed, and the new one must not count as surplus.
    ASSERT_EQ(write(kSystemSet, pattern(80, 9), 0), kRecordDone);
    EXPECT_EQ(recordsIn("SystemSetting"), sorted({pattern(80, 9)}));
}

// The file size limit counts the check value: the longest record it allows is written and read
// back, a byte more is refused.
TEST_F(RecordFileTest, TheLargestFileTheLimitAllowsIsWrittenAndRead) {
    ASSERT_EQ(recordFileShutdown(), kRecordDone);
    // 64 bytes of file leave 62 for the record, as two go to the check value.
    settings.maxRecordFileBytes = 64;
    ASSERT_EQ(recordFileInit(settings), kRecordDone);
    const std::vector<uint8_t> record = pattern(62, 3);
    RecordSet set;
    EXPECT_EQ(set.append(0, record.data(), 63), kRecordNoData);
    // The limit applies to offset plus length: two bytes at 61 end at 63, one too many, though the
    // piece itself is small.
    EXPECT_EQ(set.append(61, record.data(), 2), kRecordNoData);
    // A refused piece leaves the pending length as it was, here and again at 62 below.
    EXPECT_EQ(set.pendingLength(), 0u);
    ASSERT_EQ(set.append(0, record.data(), 62), kRecordDone);
    EXPECT_EQ(set.append(62, record.data(), 1), kRecordNoData);
    EXPECT_EQ(set.pendingLength(), 62u);
    ASSERT_EQ(set.commitRecord(kGameSet, kExtension, -1, nullptr), kRecordDone);
    ASSERT_EQ(finish(set), kRecordDone);
    std::vector<uint8_t> back;
    ASSERT_EQ(read(kGameSet, nullptr, &back), kRecordDone);
    EXPECT_EQ(back, record);
}

// Every numbered data directory holds files of the set: files moved into later numbers are
// read, the newest of them wins, and a new save is named after it.
TEST_F(RecordFileTest, FilesInAnyNumberedDataDirectoryAreFound) {
    const std::string first = dataDirectoryPath();
    // Drops the three digits and keeps the underscore, so other directory numbers can be put in
    // their place.
    const std::string base = first.substr(0, first.size() - 3);
    ASSERT_EQ(write(kSystemSet, pattern(80, 1)), kRecordDone);
    // 998 is the highest number used, and the move also leaves no directory 000: the scan may not
    // stop at the first number missing.
    ASSERT_TRUE(os::moveFile(first.c_str(), (base + "998").c_str(), false));
    std::vector<uint8_t> back;
    ASSERT_EQ(read(kSystemSet, acceptSystem, &back), kRecordDone);
    EXPECT_EQ(back, pattern(80, 1));
    EXPECT_NE(lastStored.find("_998/"), std::string::npos) << lastStored;

    // The new file goes into directory 000, made afresh, but takes counter 001 because the newest
    // name is sought in all numbers.
    ASSERT_EQ(write(kSystemSet, pattern(80, 2)), kRecordDone);
    EXPECT_EQ(lastPlain.substr(lastPlain.size() - 28), "Log20141017_123456_001.tmlog");
    // Moves the newer file to a lower number than the older one, so the read shows that the name
    // decides and not the directory.
    ASSERT_TRUE(os::moveFile(first.c_str(), (base + "417").c_str(), false));
    ASSERT_EQ(read(kSystemSet, acceptSystem, &back), kRecordDone);
    EXPECT_EQ(back, pattern(80, 2));
    EXPECT_NE(lastStored.find("_417/"), std::string::npos) << lastStored;
    // With both directories moved out of the numbers, nothing.
    ASSERT_TRUE(os::moveFile((base + "998").c_str(), (base + "x98").c_str(), false));
    ASSERT_TRUE(os::moveFile((base + "417").c_str(), dir.native("elsewhere").c_str(), false));
    EXPECT_EQ(read(kSystemSet, acceptSystem, &back), kRecordNoFile);
}

TEST_F(RecordFileTest, OtherPassPhraseFindsNothingAndOtherKeyContentsFailTheCheck) {
    ASSERT_EQ(write(kSystemSet, pattern(80, 1)), kRecordDone);
    std::string stored = lastStored;
    // The pass phrase is taken up at initialisation, so changing it needs a shutdown and a new
    // start.
    ASSERT_EQ(recordFileShutdown(), kRecordDone);
    RecordFileSettings other = settings;
    // The data directory name comes from maker and game alone, so the library still searches the
    // same folder, only with another key.
    other.passPhrase = "another phrase";
    ASSERT_EQ(recordFileInit(other), kRecordDone);
    std::vector<uint8_t> back;
    // The stored names decipher to nothing that matches.
    EXPECT_EQ(read(kSystemSet, nullptr, &back), kRecordNoFile);
    // A file named under the new key but enciphered under the old one fails its check.
    std::string renamed = stored.substr(0, stored.find_last_of('/') + 1) +
                          hex(rc4(other.passPhrase, "Log20141017_123456_000.tmlog"));
    // The contents are untouched; only the name is now one that the new key can decipher.
    ASSERT_TRUE(os::moveFile(stored.c_str(), renamed.c_str(), false));
    EXPECT_EQ(read(kSystemSet, nullptr, &back), kRecordAllBad);
}

TEST_F(RecordFileTest, FilesDatedAheadOfTheClockAreKeptAndRead) {
    // Saves while the clock is years ahead, as one wrongly set would be.
    setTime(2030, 1, 1, 0, 0, 0);
    ASSERT_EQ(write(kSystemSet, pattern(80, 7)), kRecordDone);
    std::string future = lastStored;
    setTime(2001, 1, 1, 0, 0, 0);  // the clock was reset
    std::vector<uint8_t> back;
    ASSERT_EQ(read(kSystemSet, nullptr, &back), kRecordDone);
    EXPECT_EQ(back, pattern(80, 7));
    EXPECT_EQ(os::getFileAttributes(future.c_str()) == os::kInvalidAttributes, false);
    // The clock lies behind the newest name, so the file becomes 20300101_000000_001 and sorts
    // after the first. Two files are within the five to keep, so both stay.
    ASSERT_EQ(write(kSystemSet, pattern(80, 8), 5), kRecordDone);
    ASSERT_EQ(read(kSystemSet, nullptr, &back), kRecordDone);
    EXPECT_EQ(back, pattern(80, 8));
    EXPECT_EQ(os::getFileAttributes(future.c_str()) == os::kInvalidAttributes, false);
}

// The clock at each save, then at each read: whatever it did, the last save is what is read.
TEST_F(RecordFileTest, TheLastSaveIsReadWhateverTheClockDid) {
    struct Moment {
        int year, month, day, hour, minute, second;
    };
    // One row gives the clock at each save and then at each read; the record saved at step k has
    // the seed k.
    struct Case {
        const char* what;
        std::vector<Moment> saves;
        std::vector<Moment> reads;
    };
    // With fast and then now, the first save is stamped 20300101_000000_000 and the second
    // 20300101_000000_001, although it was made in 2014.
    const Moment fast = {2030, 1, 1, 0, 0, 0}, now = {2014, 10, 17, 12, 0, 0};
    const Case cases[] = {
        {"saved while the clock ran fast, then again after it was put right",
         {fast, now},
         {now, {2014, 10, 17, 12, 0, 1}, {2030, 1, 1, 0, 0, 0}, {2031, 1, 1, 0, 0, 0}}},
        {"fast, put right, fast again", {fast, now, fast}, {now, {2031, 1, 1, 0, 0, 0}}},
        {"the clock went back a few seconds",
         {{2014, 10, 17, 12, 0, 5}, {2014, 10, 17, 12, 0, 3}},
         {{2014, 10, 17, 12, 0, 6}}},
        {"three saves within one second", {now, now, now}, {now}},
        {"a save at the last second of a year, then the clock went back",
         {{2014, 12, 31, 23, 59, 59}, now},
         {{2015, 1, 1, 0, 0, 1}}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // Each row gets its own folder, so a name from 2030 left by one row does not decide the
        // names of the next.
        const std::string set = "Case" + std::to_string(i) + "\\Log";
        for (size_t k = 0; k < c.saves.size(); ++k) {
            const Moment& m = c.saves[k];
            setTime(m.year, m.month, m.day, m.hour, m.minute, m.second);
            ASSERT_EQ(write(set.c_str(), pattern(80, uint8_t(k))), kRecordDone) << c.what;
        }
        for (const Moment& m : c.reads) {
            setTime(m.year, m.month, m.day, m.hour, m.minute, m.second);
            std::vector<uint8_t> back;
            ASSERT_EQ(read(set.c_str(), acceptSystem, &back), kRecordDone) << c.what;
            // The seed of the last save is the number of saves less one. The same record has to
            // come back at every reading time, as the clock plays no part in the choice.
            EXPECT_EQ(back, pattern(80, uint8_t(c.saves.size() - 1)))
                << c.what << ", read at " << m.year << "-" << m.month << "-" << m.day;
        }
    }
}

TEST_F(RecordFileTest, PruningKeepsTheNewestSavesWhateverTheirDates) {
    for (int i = 0; i < 3; ++i) {
        setTime(2014, 10, 17, 12, 0, i);
        ASSERT_EQ(write(kSystemSet, pattern(80, uint8_t(i))), kRecordDone);
    }
    setTime(2030, 1, 1, 0, 0, 0);  // the clock ran fast
    ASSERT_EQ(write(kSystemSet, pattern(80, 10)), kRecordDone);
    setTime(2014, 10, 17, 12, 5, 0);  // and was put right
    // Its name becomes 20300101_000000_001, after the newest present. Keeping two leaves the saves
    // made last, seeds 10 and 11; pruning by nearness to the clock would have removed the wrong
    // ones.
    ASSERT_EQ(write(kSystemSet, pattern(80, 11), 2), kRecordDone);
    EXPECT_EQ(recordsIn("SystemSetting"), sorted({pattern(80, 10), pattern(80, 11)}));
    std::vector<uint8_t> back;
    ASSERT_EQ(read(kSystemSet, acceptSystem, &back), kRecordDone);
    EXPECT_EQ(back, pattern(80, 11));
}

// --- Leftovers of cut-off saves --------------------------------------------------------------

TEST_F(RecordFileTest, LeftoversOfCutOffSavesAreRemovedByTheNextSave) {
    ASSERT_EQ(write(kSystemSet, pattern(80, 1)), kRecordDone);
    const std::string first = lastStored.substr(lastStored.find_last_of('/') + 1);
    // Real contents for the temporaries: they would pass the check, so they have to be recognised
    // by their names.
    const std::string image = dir.read(relative(lastStored));
    std::shared_ptr<RecordLibrary> library = recordLibrary();
    // Gives the stored name of a record file of 17 October at the given time, so that the
    // leftovers look exactly like those of this set.
    auto stored = [&](int hour, int minute, int second) {
        char plain[64];
        std::snprintf(plain, sizeof plain, "Log20141017_%02d%02d%02d_000.tmlog", hour, minute,
                      second);
        return recordFileEncodeName(library->cipher, plain);
    };
    const std::string folder = relative(dataDirectoryPath()) + "/SystemSetting/";
    // The temporaries of writes cut off before their rename: most hold a whole record.
    for (int i = 0; i < 46; ++i) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, "cut%03d", i);
        // A temporary is a dot, the stored name, ".tmp" and six more characters, here "cut000" to
        // "cut045". Each fifth one is empty, like a write cut off before its first byte.
        dir.write(folder + "." + stored(11, i / 60, i % 60) + ".tmp" + suffix,
                  i % 5 == 0 ? std::string() : image);
    }
    // The names reserved by writes cut off before their contents landed: empty record files.
    for (int i = 0; i < 7; ++i) dir.write(folder + stored(10, 0, i), "");
    // Kept: a temporary and a reserved name that a writer still holds, and what is no record's.
    const std::string liveTemporary = "." + stored(12, 35, 0) + ".tmpLiveOn";
    const std::string liveReservation = stored(12, 35, 1);
    dir.write(folder + liveTemporary, image);
    dir.write(folder + liveReservation, "");
    int held[2];
    for (int k = 0; k < 2; ++k) {
        // A flock lock belongs to the opened file, not to the process, so locks taken here count
        // against the worker's own openings although it runs in the same process.
        held[k] = ::open(dir.native(folder + (k ? liveReservation : liveTemporary)).c_str(),
                         O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held[k], 0);
        ASSERT_EQ(::flock(held[k], LOCK_EX), 0);
    }
    // This name has the shape of a temporary but no stored name of the set inside, so it belongs
    // to someone else and must stay.
    dir.write(folder + ".notes.txt.tmpAbCdEf", "another program's");
    dir.write(folder + ".hidden", "");

    setTime(2014, 10, 17, 12, 40, 0);
    // Without the two dotted strangers and the temporaries, ten record names exist at most, so
    // keeping 20 prunes nothing: what disappears was removed as a leftover.
    ASSERT_EQ(write(kSystemSet, pattern(80, 2), 20), kRecordDone);
    // The locks may go only after the save has finished; closing the descriptors gives them up.
    for (int fd : held) ::close(fd);
    const std::string second = lastStored.substr(lastStored.find_last_of('/') + 1);
    std::vector<std::string> names = files("SystemSetting", true);
    std::vector<std::string> expected = {first, second, liveTemporary, liveReservation,
                                         ".notes.txt.tmpAbCdEf", ".hidden"};
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    std::vector<uint8_t> back;
    // The empty reserved name still there is dated 12:35:01, before the save of 12:40:00, so the
    // first candidate is good and the answer is 0 and not 4.
    ASSERT_EQ(read(kSystemSet, acceptSystem, &back), kRecordDone);
    EXPECT_EQ(back, pattern(80, 2));
}

// The child of the next test: stops in its write once the name is reserved, until told to go on.
int gWriterReady = -1, gWriterGo = -1;
// Runs on the child's worker thread. At step 1 it tells the parent by one byte that the name is
// reserved, then blocks until a byte comes back. If a pipe fails it leaves by _exit, so the test
// framework's clean-up does not run in the child.
void pauseWriter(int step) {
    if (step != 1) return;
    char byte = 'r';
    if (::write(gWriterReady, &byte, 1) != 1 || ::read(gWriterGo, &byte, 1) != 1) ::_exit(6);
}

TEST_F(RecordFileTest, ASaveInProgressInAnotherProcessKeepsItsReservedName) {
    // A fork copies only the calling thread. A library running here would reach the child without
    // its worker, so both processes start their own afterwards.
    ASSERT_EQ(recordFileShutdown(), kRecordDone);
    os::setClock(nullptr);
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    // Empties the output buffers so the child does not start with a copy of pending output.
    fflush(nullptr);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        gWriterReady = ready[1];
        gWriterGo = go[0];
        // The child saves at 12:30 and the parent at 12:40, so the two names cannot collide.
        os::VirtualClock childClock(0, unixTime(2014, 10, 17, 12, 30, 0));
        os::setClock(&childClock);
        // The exit status tells the parent what went wrong: 3 for the start, 4 for the write, 6
        // for the pipes.
        if (recordFileInit(settings) != kRecordDone) ::_exit(3);
        recordFileSetWriteHook(&pauseWriter);
        RecordSet set;
        std::vector<uint8_t> record = pattern(80, 30);
        set.prepareRecord(record.data(), 80);
        set.requestWrite(kSystemSet, kExtension, 20, true);
        for (int i = 0; i < 30000 && set.isBusy(); ++i) ::usleep(1000);
        ::_exit(set.lastResult() == kRecordDone ? 0 : 4);
    }
    char byte = 0;
    // Returns once the child stands between reserving its name and writing the file; without this
    // the parent's save could come too early.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    os::setClock(&clock);
    ASSERT_EQ(recordFileInit(settings), kRecordDone);
    setTime(2014, 10, 17, 12, 40, 0);
    // This save clears leftovers, and the child's empty file looks like one. Only the hold the
    // child keeps on it tells them apart.
    ASSERT_EQ(write(kSystemSet, pattern(80, 40), 20), kRecordDone);
    // The other writer's reserved name is still there, empty.
    int reserved = 0;
    for (const std::string& f : files("SystemSetting"))
        reserved += dir.read(relative(dataDirectoryPath()) + "/SystemSetting/" + f).empty();
    // Exactly one empty file: the parent's own save is complete, the child's has yet to be
    // written.
    EXPECT_EQ(reserved, 1);
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
    // Both records landed whole.
    EXPECT_EQ(recordsIn("SystemSetting"), sorted({pattern(80, 30), pattern(80, 40)}));
}

// --- Requests --------------------------------------------------------------------------------

// Holds the worker inside a write until released.
struct WorkerGate {
    // Static because the write hook is a plain function pointer without a user value; all tests
    // using the gate therefore share one state.
    static inline std::mutex mutex;
    static inline std::condition_variable cv;
    static inline bool entered = false;
    static inline bool open = false;
    // Stops the worker after the name is reserved, when the request has left the queue and the set
    // is still busy. Other steps pass through. The wait gives up after 30 seconds, so a test that
    // fails before releasing does not hang in its shutdown.
    static void hook(int step) {
        if (step != 1) return;
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(30), [] { return open; });
    }
    // Must run before the hook is installed: the flags keep their values from the test before, and
    // an open gate would let the worker straight through.
    static void reset() {
        std::lock_guard<std::mutex> lock(mutex);
        entered = open = false;
    }
    // Answers false if the worker has not reached the gate within 30 seconds.
    static bool waitEntered() {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(30), [] { return entered; });
    }
    // The gate stays open until the next reset, so later writes of the same test do not stop.
    static void release() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cv.notify_all();
    }
};

TEST_F(RecordFileTest, BusySetRefusesAndQueueHoldsSixtyFour) {
    WorkerGate::reset();
    recordFileSetWriteHook(&WorkerGate::hook);
    RecordSet blocked;
    std::vector<uint8_t> record = pattern(80, 1);
    ASSERT_EQ(blocked.prepareRecord(record.data(), 80), kRecordDone);
    ASSERT_EQ(blocked.requestWrite(kSystemSet, kExtension, -1, false), kRecordDone);
    // Needed before the queue is filled: a write not yet taken by the worker would occupy one of
    // the 64 slots, and the last of the reads below would be refused.
    ASSERT_TRUE(WorkerGate::waitEntered());
    EXPECT_NE(blocked.isBusy(), 0);
    EXPECT_EQ(blocked.requestRead(kSystemSet, kExtension, nullptr, nullptr, false), kRecordBusy);
    EXPECT_EQ(blocked.prepareRecord(record.data(), 80), kRecordBusy);

    std::vector<std::unique_ptr<RecordSet>> sets;
    // The sets are held by pointer because they can be neither copied nor moved, and the queued
    // requests refer to them.
    for (int i = 0; i < RecordQueue::kSlots; ++i) {
        sets.push_back(std::make_unique<RecordSet>());
        EXPECT_EQ(sets.back()->requestRead(kGameSet, kExtension, nullptr, nullptr, false),
                  kRecordDone);
        // The busy state tells the kind of request: 2 for a read, while a write shows 1.
        EXPECT_EQ(sets.back()->isBusy(), 2);
    }
    RecordSet extra;
    EXPECT_EQ(extra.requestRead(kGameSet, kExtension, nullptr, nullptr, false), kRecordQueueFull);
    EXPECT_EQ(extra.isBusy(), 0);
    // The refusal is returned and also kept as the last result, and the set is free again at once.
    EXPECT_EQ(extra.lastResult(), kRecordQueueFull);
    WorkerGate::release();
    EXPECT_EQ(finish(blocked), kRecordDone);
    // Nothing was ever written to this set, so each queued read runs in its turn and finds no
    // file.
    for (auto& s : sets) EXPECT_EQ(finish(*s), kRecordNoFile);
}

TEST_F(RecordFileTest, WriteErrorAfterTheNameIsReservedIsReported) {
    // Static so that the hook can reach it without a capture, which a function pointer could not
    // carry.
    static std::string target;
    recordFileSetWriteHook([](int step) {
        if (step != 1) return;
        // Replace the reserved file by a directory: the write cannot land.
        os::FileFinder finder;
        os::FindData data;
        std::string folder = target + "/SystemSetting/";
        // The reserved file is the only visible one in the folder. It is found by listing because
        // its stored name is enciphered.
        if (finder.findFirst((folder + "*").c_str(), &data)) {
            do {
                if (data.name[0] != '.') {
                    std::string p = folder + data.name;
                    ::unlink(p.c_str());
                    ::mkdir(p.c_str(), 0700);
                }
            } while (finder.findNext(&data));
        }
    });
    // May be set after the hook is installed, since the hook runs only inside a write and none has
    // been queued yet.
    target = dataDirectoryPath();
    EXPECT_EQ(write(kSystemSet, pattern(80, 1)), kRecordCannotOpen);
}

TEST_F(RecordFileTest, RequestCodes) {
    RecordSet set;
    // The request is accepted although nothing is prepared; the worker finds the empty write
    // buffer and reports 5 through the last result.
    EXPECT_EQ(set.requestWrite(kSystemSet, kExtension, -1, false), kRecordDone);
    EXPECT_EQ(finish(set), kRecordNoData);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(set.prepareRecord(bytes, 0), kRecordNoData);
    EXPECT_EQ(set.prepareRecord(nullptr, 4), kRecordNoData);
    // Appended but not committed: nothing sealed to write.
    ASSERT_EQ(set.appendRecord(bytes, 4), kRecordDone);
    // Appended bytes lie in the data buffer, and the write takes the write buffer, which only
    // commit or one of the prepare calls fills.
    EXPECT_EQ(set.requestWrite(kSystemSet, kExtension, -1, false), kRecordDone);
    EXPECT_EQ(finish(set), kRecordNoData);
    // A write without data must not leave a reserved name behind.
    EXPECT_TRUE(files("SystemSetting").empty());
    ASSERT_EQ(set.release(), kRecordDone);
    // With the 37 characters put in front this makes 129, one above the limit; the 91 further down
    // make 128 and pass.
    std::string longName(92, 'x');
    // The name is judged by the worker, so a bad one is queued with 0 and refused only in the last
    // result.
    EXPECT_EQ(set.requestRead(longName.c_str(), kExtension, nullptr, nullptr, false), kRecordDone);
    EXPECT_EQ(finish(set), kRecordBadName);
    std::string fits(91, 'x');
    EXPECT_EQ(set.requestRead(fits.c_str(), kExtension, nullptr, nullptr, false), kRecordDone);
    EXPECT_EQ(finish(set), kRecordNoFile);
    EXPECT_EQ(set.requestRead("..\\..\\Log", kExtension, nullptr, nullptr, false), kRecordDone);
    EXPECT_EQ(finish(set), kRecordBadName);

    EXPECT_EQ(recordFileInit(settings), kRecordAlreadyInitialised);
    EXPECT_EQ(recordFileShutdown(), kRecordDone);
    // The first shutdown released the cipher, so the second finds none and says so.
    EXPECT_EQ(recordFileShutdown(), kRecordNotInitialised);
    EXPECT_EQ(set.requestRead(kSystemSet, kExtension, nullptr, nullptr, false),
              kRecordNotInitialised);
    EXPECT_EQ(recordFileInit(settings), kRecordDone);
}

TEST_F(RecordFileTest, RawFileNamedFromTemplate) {
    // Single-digit fields, to show that the template fills them up to two places: 03, 07, 08, 09,
    // 05.
    setTime(2014, 3, 7, 8, 9, 5);
    RecordSet set;
    ASSERT_EQ(set.prepareRaw("hello", 5), kRecordDone);
    // Capital letters are the date and small ones the time, so %M is the month and %m the minute.
    // An unknown letter after the percent sign stands for itself: %% gives one percent sign and %x
    // gives x.
    std::string tmpl = dir.path() + "/raw_%Y%M%D_%h%m%s_%%_%x";
    ASSERT_EQ(set.requestWriteRaw(tmpl.c_str(), "txt"), kRecordDone);
    ASSERT_EQ(finish(set), kRecordDone);
    // The five bytes come out as given, with neither check value nor cipher.
    EXPECT_EQ(dir.read("raw_20140307_080905_%_x.txt"), "hello");
    // For a raw file the plain name is the whole path made from the template.
    EXPECT_EQ(std::string(set.plainName()), dir.path() + "/raw_20140307_080905_%_x.txt");
}

TEST_F(RecordFileTest, ShutdownRunsQueuedRequestsThenJoinsTheWorker) {
    // The queued reads take long on a loaded machine: shutdown may wait for all of them.
    ASSERT_EQ(recordFileShutdown(), kRecordDone);
    // Ten minutes in place of ten seconds, so that a slow machine does not turn the wait for 65
    // requests into a timeout.
    settings.shutdownWaitMs = 600000;
    ASSERT_EQ(recordFileInit(settings), kRecordDone);
    // An older record, so that the reads below can show which of the two saves they found.
    ASSERT_EQ(write(kGameSet, pattern(32, 4)), kRecordDone);
    WorkerGate::reset();
    recordFileSetWriteHook(&WorkerGate::hook);
    RecordSet blocked;
    std::vector<uint8_t> record = pattern(32, 5);
    ASSERT_EQ(blocked.prepareRecord(record.data(), 32), kRecordDone);
    ASSERT_EQ(blocked.requestWrite(kGameSet, kExtension, -1, false), kRecordDone);
    // The write has left the ring now, so exactly 64 free slots remain for the reads.
    ASSERT_TRUE(WorkerGate::waitEntered());
    // A full ring: the stop request finds no slot and the worker ends by its flag.
    std::vector<std::unique_ptr<RecordSet>> sets;
    for (int i = 0; i < RecordQueue::kSlots; ++i) {
        sets.push_back(std::make_unique<RecordSet>());
        ASSERT_EQ(sets.back()->requestRead(kGameSet, kExtension, acceptGame, nullptr, false),
                  kRecordDone);
    }
    // Opens the gate from another thread a little later, because this one is about to block in the
    // shutdown, which waits for the worker held in the gate.
    std::thread release([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        WorkerGate::release();
    });
    EXPECT_EQ(recordFileShutdown(), kRecordDone);
    release.join();
    // Shutdown returned after the worker had finished everything queued.
    EXPECT_EQ(blocked.isBusy(), 0);
    EXPECT_EQ(blocked.lastResult(), kRecordDone);
    // The sets can still be asked after the library has gone, as result and bytes are their own.
    // Requests run in the order queued, so each read comes after the blocked write and sees seed
    // 5, not 4.
    for (auto& set : sets) {
        EXPECT_EQ(set->isBusy(), 0);
        EXPECT_EQ(set->lastResult(), kRecordDone);
        ASSERT_EQ(set->length(), 32u);
        EXPECT_EQ(std::vector<uint8_t>(set->data(), set->data() + 32), pattern(32, 5));
    }
    EXPECT_EQ(recordFileInit(settings), kRecordDone);
}

// --- Power cut -------------------------------------------------------------------------------

// The child process of a cut: stops itself with SIGKILL at write step `gCutStep`.
int gCutStep = 0;
// SIGKILL cannot be caught: no destructor, buffer flush or clean-up runs, and the files stay as
// the steps done so far have left them.
void cutAt(int step) {
    if (step == gCutStep) ::kill(::getpid(), SIGKILL);
}

TEST_F(RecordFileTest, PowerCutAtEveryStepLeavesTheOldOrTheNewRecord) {
    // Three old files; the new write keeps two, so its steps include removals.
    for (int i = 0; i < 3; ++i) {
        setTime(2014, 10, 17, 12, 0, i);
        ASSERT_EQ(write(kSystemSet, pattern(80, uint8_t(10 + i))), kRecordDone);
    }
    // Stops the worker before the directory is copied and before the forks, so that nothing
    // changes the files and no child starts with a library whose thread is missing.
    ASSERT_EQ(recordFileShutdown(), kRecordDone);
    os::setClock(nullptr);
    std::string base = dir.path();
    std::string snapshot = base + "_snapshot";
    ASSERT_EQ(std::system(("cp -a " + base + " " + snapshot).c_str()), 0);

    // Remember over all cuts whether each outcome was seen at least once.
    bool sawNew = false, sawOld = false;
    // Written whole (prepare, request) and in steps (append, commit), as the service mode does.
    for (bool inSteps : {false, true})
    // Steps: 0 none (killed before the write), 1 reserved, 2 written, 3.. removals; 9 never.
    for (int step : {0, 1, 2, 3, 4, 9}) {
        // Each cut starts from the same three files, so what one child left behind does not affect
        // the next. cp -a keeps the permissions and times.
        ASSERT_EQ(std::system(("rm -rf " + base + " && cp -a " + snapshot + " " + base).c_str()),
                  0);
        fflush(nullptr);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Later than the old saves and earlier than the parent's reading time, which is
            // 12:01:00.
            os::VirtualClock childClock(0, unixTime(2014, 10, 17, 12, 0, 30));
            os::setClock(&childClock);
            if (recordFileInit(settings) != kRecordDone) ::_exit(3);
            gCutStep = step;
            // The step is set before the hook, and the hook before the write, so the first step is
            // already caught.
            recordFileSetWriteHook(step == 0 ? nullptr : &cutAt);
            if (step == 0) ::kill(::getpid(), SIGKILL);
            RecordSet set;
            std::vector<uint8_t> record = pattern(80, 99);
            if (inSteps) {
                set.appendRecord(record.data(), 80);
                // Three old files and the new one are four; keeping two removes two, which makes
                // the removal steps 3 and 4. Step 9 is never reached, and that child has to end
                // normally.
                set.commitRecord(kSystemSet, kExtension, 2, nullptr);
            } else {
                set.prepareRecord(record.data(), 80);
                set.requestWrite(kSystemSet, kExtension, 2, true);
            }
            for (int i = 0; i < 30000 && set.isBusy(); ++i) ::usleep(1000);
            ::_exit(set.lastResult() == kRecordDone ? 0 : 4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (step == 9) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        } else {
            // A child that ended in any other way never reached its step, and the cut would have
            // tested nothing.
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                << "step " << step << (inSteps ? " in steps" : "");
        }
        clock.setUnixTime100ns(unixTime(2014, 10, 17, 12, 1, 0));
        os::setClock(&clock);
        ASSERT_EQ(recordFileInit(settings), kRecordDone);
        std::vector<uint8_t> back;
        int code = read(kSystemSet, acceptSystem, &back);
        // 4 is right too: after a cut at step 1 the newest name is an empty reserved file, which
        // fails its check before the older one is read.
        EXPECT_TRUE(code == kRecordDone || code == kRecordOlderUsed) << "step " << step << " code " << code;
        // Seed 12 is the newest of the three old records; falling back further than that would be
        // a loss.
        bool isNew = back == pattern(80, 99), isOld = back == pattern(80, 12);
        EXPECT_TRUE(isNew || isOld) << "step " << step;
        // From step 2 on the file is written, so the new record has to be there whatever was cut
        // off afterwards.
        if (step >= 2) {
            EXPECT_TRUE(isNew) << "step " << step;
        }
        sawNew |= isNew;
        sawOld |= isOld;
        ASSERT_EQ(recordFileShutdown(), kRecordDone);
        os::setClock(nullptr);
    }
    // Both outcomes must have occurred, otherwise the cuts did not fall on both sides of the
    // moment the new file lands.
    EXPECT_TRUE(sawNew && sawOld);
    std::system(("rm -rf " + snapshot).c_str());
    os::setClock(&clock);
    ASSERT_EQ(recordFileInit(settings), kRecordDone);
}

TEST_F(RecordFileTest, KillsAtAnyMomentOfRepeatedWritesLeaveAGoodRecord) {
    // Each child writes record after record until it is killed, at a different moment each
    // time; whatever it was doing, the set reads back a whole record that was written.
    ASSERT_EQ(write(kSystemSet, pattern(80, 1)), kRecordDone);
    ASSERT_EQ(recordFileShutdown(), kRecordDone);
    os::setClock(nullptr);
    int newRecords = 0;
    // The kill comes round * 997 modulo 20000 microseconds after the child's first record: 0, 997,
    // 1994 and so on up to 19940 in round 20, then 937 in round 21. The moments so spread over 20
    // ms of repeated writing.
    for (int round = 0; round < 24; ++round) {
        fflush(nullptr);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            // The minute is the round, so the clock of each child starts later than that of the
            // one before.
            os::VirtualClock childClock(0, unixTime(2014, 10, 17, 13, round, 0));
            os::setClock(&childClock);
            if (recordFileInit(settings) != kRecordDone) ::_exit(3);
            // Has no end of its own: the child writes until the parent kills it.
            for (int n = 0;; ++n) {
                RecordSet set;
                // Seeds 100 to 149 in turn, which the parent can list when it checks what it has
                // read; 1 is the record from before the first child.
                std::vector<uint8_t> record = pattern(80, uint8_t(100 + n % 50));
                set.prepareRecord(record.data(), 80);
                // Keeping three makes most writes remove a file as well, so that a kill can also
                // fall into the pruning.
                set.requestWrite(kSystemSet, kExtension, 3, true);
                for (int i = 0; i < 30000 && set.isBusy(); ++i) ::usleep(50);
                childClock.advanceMs(1000);
                // The parent kills only after the first record is down.
                if (n == 0 && ::write(ready[1], "r", 1) != 1) ::_exit(5);
            }
        }
        ::close(ready[1]);
        char byte = 0;
        // Blocks until the first record is down; if the child ends early, the closed pipe makes
        // the read return 0 and the test fails instead of waiting.
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ::usleep(static_cast<useconds_t>(round * 997 % 20000));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        clock.setUnixTime100ns(unixTime(2014, 10, 17, 14, 0, 0));
        os::setClock(&clock);
        ASSERT_EQ(recordFileInit(settings), kRecordDone);
        std::vector<uint8_t> back;
        int code = read(kSystemSet, acceptSystem, &back);
        // As above, an empty reserved name or another bad newest file may be passed over, but a
        // whole record must follow.
        EXPECT_TRUE(code == kRecordDone || code == kRecordOlderUsed) << "round " << round;
        bool known = back == pattern(80, 1);
        // Compares with every record a child can have written; a mixture of two records would
        // match none of them.
        for (int n = 0; n < 50 && !known; ++n) known = back == pattern(80, uint8_t(100 + n));
        EXPECT_TRUE(known) << "round " << round;
        // Counts the rounds in which a child's record was read instead of the one from before the
        // first child.
        newRecords += back != pattern(80, 1);
        ASSERT_EQ(recordFileShutdown(), kRecordDone);
        os::setClock(nullptr);
    }
    // Every child had written at least its first record.
    EXPECT_EQ(newRecords, 24);
    os::setClock(&clock);
    ASSERT_EQ(recordFileInit(settings), kRecordDone);
}

// --- Writing in steps (append, commit, release) --------------------------------------------

TEST_F(RecordFileTest, CommittedRecordIsEncipheredWithItsCheckValueAndReadsBack) {
    std::vector<uint8_t> record = pattern(80, 5), back;
    RecordSet set;
    // Releasing a set that holds nothing is allowed and answers 0.
    ASSERT_EQ(set.release(), kRecordDone);
    ASSERT_EQ(set.appendRecord(record.data(), 40), kRecordDone);
    // Each piece goes to the end of what is pending, so the second lands at offset 40.
    ASSERT_EQ(set.appendRecord(record.data() + 40, 40), kRecordDone);
    EXPECT_EQ(set.pendingLength(), 80u);
    ASSERT_EQ(set.commitRecord(".\\SystemSetting\\Log", kExtension, 20, nullptr), kRecordDone);
    ASSERT_EQ(finish(set), kRecordDone);

    std::vector<std::string> stored = files("SystemSetting");
    ASSERT_EQ(stored.size(), 1u);
    std::string contents = dir.read(dataDirectoryPath().substr(dir.path().size() + 1) +
                                    "/SystemSetting/" + stored[0]);
    // 80 bytes of record and two of check value; the cipher does not change the length.
    ASSERT_EQ(contents.size(), 82u);
    std::string plain = rc4(settings.passPhrase, contents);
    uint16_t check = recordFileChecksum(record.data(), record.size());
    EXPECT_EQ(std::string(plain.begin(), plain.begin() + 80),
              std::string(record.begin(), record.end()));
    // Low byte first, as in files made by prepareRecord, so both ways of writing can be read by
    // the same code.
    EXPECT_EQ(uint8_t(plain[80]), check & 0xFF);
    EXPECT_EQ(uint8_t(plain[81]), check >> 8);
    // The reader's set name without the leading ".\" finds the same file.
    ASSERT_EQ(read(kSystemSet, acceptSystem, &back), kRecordDone);
    EXPECT_EQ(back, record);
}

TEST_F(RecordFileTest, AppendPlacesPiecesAndGrowsTheRecord) {
    RecordSet set;
    const uint8_t head[2] = {1, 2}, tail[3] = {7, 8, 9}, middle[1] = {5};
    // Three bytes at offset 4 make the pending record 7 bytes long. Lower offsets may be filled
    // later, so pieces can come in any order.
    ASSERT_EQ(set.append(4, tail, 3), kRecordDone);  // bytes 0-3 are zero
    ASSERT_EQ(set.append(0, head, 2), kRecordDone);  // inside: no growth
    EXPECT_EQ(set.pendingLength(), 7u);
    // appendRecord goes on from the pending length, not from the piece placed last, so this byte
    // lands at offset 7.
    ASSERT_EQ(set.appendRecord(middle, 1), kRecordDone);
    ASSERT_EQ(set.commitRecord(kGameSet, kExtension, 20, nullptr), kRecordDone);
    ASSERT_EQ(finish(set), kRecordDone);
    std::vector<uint8_t> back;
    ASSERT_EQ(read(kGameSet, nullptr, &back), kRecordDone);
    EXPECT_EQ(back, (std::vector<uint8_t>{1, 2, 0, 0, 7, 8, 9, 5}));

    // Nothing pending after release; oversized and null pieces are refused.
    ASSERT_EQ(set.release(), kRecordDone);
    EXPECT_EQ(set.pendingLength(), 0u);
    // The image of the commit before may not be written a second time: with no bytes pending there
    // is nothing to seal.
    EXPECT_EQ(set.commitRecord(kGameSet, kExtension, 20, nullptr), kRecordNoData);
    EXPECT_EQ(set.append(0, nullptr, 4), kRecordNoData);
    // The sum 0xFFFFFFF2 still fits in 32 bits but lies far beyond the default limit of 1 MiB per
    // file.
    EXPECT_EQ(set.append(0xFFFFFFF0u, head, 2), kRecordNoData);
    EXPECT_EQ(set.pendingLength(), 0u);
}

TEST_F(RecordFileTest, RunningWriteRefusesReleaseAppendAndCommitAndKeepsItsBuffers) {
    WorkerGate::reset();
    recordFileSetWriteHook(&WorkerGate::hook);
    std::vector<uint8_t> record = pattern(32, 6);
    RecordSet set;
    ASSERT_EQ(set.appendRecord(record.data(), 32), kRecordDone);
    ASSERT_EQ(set.commitRecord(kGameSet, kExtension, 20, nullptr), kRecordDone);
    // From here until the release the write is certainly in flight, so the three refusals do not
    // depend on timing.
    ASSERT_TRUE(WorkerGate::waitEntered());
    EXPECT_EQ(set.isBusy(), 1);
    EXPECT_EQ(set.release(), kRecordBusy);
    EXPECT_EQ(set.appendRecord(record.data(), 32), kRecordBusy);
    EXPECT_EQ(set.commitRecord(kGameSet, kExtension, 20, nullptr), kRecordBusy);
    // The refused append has not added its 32 bytes, which would have made 64.
    EXPECT_EQ(set.pendingLength(), 32u);
    WorkerGate::release();
    ASSERT_EQ(finish(set), kRecordDone);
    recordFileSetWriteHook(nullptr);
    std::vector<uint8_t> back;
    ASSERT_EQ(read(kGameSet, acceptGame, &back), kRecordDone);
    EXPECT_EQ(back, record);  // the image written is the one committed
    EXPECT_EQ(set.release(), kRecordDone);
}

TEST_F(RecordFileTest, RawCommitWritesThePlainImageToTheTemplate) {
    setTime(2014, 3, 7, 8, 9, 5);
    RecordSet set;
    ASSERT_EQ(set.appendRecord("abc", 3), kRecordDone);
    // In a raw commit the first argument is the file's path template and not a set name, so the
    // file lands outside the data directory and the library's scan does not see it.
    std::string tmpl = dir.path() + "/plain_%h%m%s";
    ASSERT_EQ(set.commit(tmpl.c_str(), "bin", 20, true, nullptr), kRecordDone);
    ASSERT_EQ(finish(set), kRecordDone);
    // Raw leaves out the cipher but not the check value, unlike requestWriteRaw, which writes the
    // prepared bytes alone.
    EXPECT_EQ(dir.read("plain_080905.bin"), std::string("abc\xe1\xc2"));
}

TEST_F(RecordFileTest, StepsAnswerNotInitialisedWithoutTheLibrary) {
    RecordSet set;
    ASSERT_EQ(recordFileShutdown(), kRecordDone);
    EXPECT_EQ(set.appendRecord("abc", 3), kRecordNotInitialised);
    EXPECT_EQ(set.commitRecord(kGameSet, kExtension, 20, nullptr), kRecordNotInitialised);
    // Freeing the pending bytes concerns only the set itself, so it works without a running
    // library.
    EXPECT_EQ(set.release(), kRecordDone);
    ASSERT_EQ(recordFileInit(settings), kRecordDone);
}

TEST_F(RecordFileTest, CommitKeepsTheNewestTwenty) {
    RecordSet set;
    std::vector<uint8_t> record = pattern(8, 1);
    // The clock stands still, so the 23 saves take the counters 000 to 022 within one second, and
    // keeping 20 leaves 003 to 022.
    for (int i = 0; i < 23; ++i) {
        // The first byte carries the number of the save, by which the last line knows the newest.
        record[0] = uint8_t(i);
        // Empties the pending buffer for each record, because appendRecord adds to whatever is
        // there. It is allowed here since finish() has seen the previous write through.
        ASSERT_EQ(set.release(), kRecordDone);
        ASSERT_EQ(set.appendRecord(record.data(), 8), kRecordDone);
        ASSERT_EQ(set.commitRecord(".\\Ranking\\Log", kExtension, 20, nullptr), kRecordDone);
        ASSERT_EQ(finish(set), kRecordDone);
    }
    EXPECT_EQ(files("Ranking").size(), 20u);
    std::vector<uint8_t> back;
    ASSERT_EQ(read("Ranking\\Log", nullptr, &back), kRecordDone);
    EXPECT_EQ(back[0], 22);
}

}  // namespace
