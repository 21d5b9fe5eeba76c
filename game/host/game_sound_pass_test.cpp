/*
 * Runs a GameSoundPass over hand-filled request lists and compares the calls it makes on its
 * output, logged as text lines in call order. Tests append requests through the fixture's helpers;
 * frame then clears the log, runs the pass once and empties the list. The pass keeps holds, the
 * sound window, the sides' voice banks and the pending music between frames, so the order and
 * number of frames in a test are part of what it checks. Tests that look at the list after a run,
 * or fill its platform sounds, call run directly, since frame would discard the list.
 */
#include "game/host/game_sound_pass.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using default_sound::SoundRecord;

// Stand-ins for the banks: only their addresses matter.
struct Banks {
    // One char per bank gives 22 distinct addresses. The pointers refer to chars and not to real
    // resources, so they may be passed on and compared but not read through.
    char common, voices[20], music;
    cResource* c() { return reinterpret_cast<cResource*>(&common); }
    cResource* v(uint32_t i) { return reinterpret_cast<cResource*>(&voices[i]); }
    cResource* m() { return reinterpret_cast<cResource*>(&music); }
};

// Every call as one line: "play c 128 100", "pan v3 5 4 64", "release * -1 4", ...
class RecordingOut : public GameSoundOut {
public:
    explicit RecordingOut(Banks* banks) : mBanks(banks) {}
    std::vector<std::string> calls;
    // The answer of getVoiceStatus for every bank and handle. Those queries are not logged, so
    // they never show up in an expected call list.
    int32_t status = 0;

    void playRequest(cResource* b, int32_t n, int32_t h) override { add("play", b, n, h); }
    void setPanRequest(cResource* b, int32_t n, int32_t h, int32_t pan) override {
        add("pan", b, n, h, std::to_string(pan));
    }
    void setParam17Request(cResource* b, int32_t n, int32_t h, uint8_t value) override {
        add("p17", b, n, h, std::to_string(value));
    }
    void fadeOutRequest(cResource* b, int32_t n, int32_t h, uint32_t t) override {
        add("fade", b, n, h, std::to_string(t));
    }
    void releaseRequest(cResource* b, int32_t n, int32_t h) override { add("release", b, n, h); }
    void stopRequest(cResource* b, int32_t n, int32_t h) override { add("stop", b, n, h); }
    void stopNow(cResource* b, int32_t n, int32_t h) override { add("stopnow", b, n, h); }
    void playStream(cResource* b, int32_t n, int32_t h) override { add("splay", b, n, h); }
    void stopStream(cResource* b, int32_t n, int32_t h) override { add("sstop", b, n, h); }
    void setStreamVolume(cResource* b, int32_t n, int32_t h, float v) override {
        // Logged in whole thousandths, so that a volume of 0.5 reads "500" and no float formatting
        // enters the comparison.
        add("svol", b, n, h, std::to_string(int(v * 1000)));
    }
    int32_t getVoiceStatus(cResource*, int32_t, int32_t) override { return status; }

    // Calls whose text starts with `prefix`.
    std::vector<std::string> only(const std::string& prefix) const {
        std::vector<std::string> out;
        // rfind from position 0 matches at the start of the line only, so "play" does not pick up
        // "splay". It does not stop at a word's end: "stop" would also match "stopnow", which is
        // why one test asks for "stop " with the space.
        for (const std::string& c : calls)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }

private:
    void add(const char* what, cResource* b, int32_t n, int32_t h, const std::string& extra = {}) {
        // The name stays "*" for a pointer that is none of the fake banks, null included. The
        // expected lines for releases in any bank rely on this.
        std::string name = "*";
        if (b == mBanks->c()) name = "c";
        if (b == mBanks->m()) name = "m";
        for (uint32_t i = 0; i < 20; ++i)
            if (b == mBanks->v(i)) name = "v" + std::to_string(i);
        std::string line = std::string(what) + " " + name + " " + std::to_string(n) + " " +
                           std::to_string(h);
        if (!extra.empty()) line += " " + extra;
        calls.push_back(line);
    }
    Banks* mBanks;
};

// Voice records for the priority tests: 10 high priority, 11 normal, 12 normal with keep, 13
// stop, 14 with a fade; the rest as the default table.
SoundRecord testVoice(uint32_t number) {
    SoundRecord r = default_sound::voiceSound(number);
    if (number == 10) r.value = 20;
    if (number == 12) r.keep = 1;
    if (number == 13) r.type = SoundRecord::kStopVoice;
    if (number == 14) r.fadeTime = 40;
    return r;
}

class SoundPassTest : public ::testing::Test {
protected:
    void SetUp() override {
        GameSoundTable table;
        // Only the voice lookup is replaced; the other members of the table keep their defaults,
        // so the common sounds in these tests come from there.
        table.voice = &testVoice;
        mPass = std::make_unique<GameSoundPass>(&mOut, table);
        cResource* voices[20];
        for (uint32_t i = 0; i < 20; ++i) voices[i] = mBanks.v(i);
        mPass->setBanks(mBanks.c(), voices, mBanks.m());
        // The reset comes after the banks are set and the sounds still play, so a reset must leave
        // the banks in place.
        mPass->reset();
        mLists = std::make_unique<SoundReqList>();
    }
    // Appends a request of a sound of bank kind `bankKind` (0 common, 1 and 2 voices).
    void sound(uint32_t bankKind, uint16_t number, int16_t channel = 0, uint8_t bank = 0,
               int16_t pan = 0) {
        SoundReq& r = next();
        // Bank kinds 0, 1 and 2 become request kinds 1, 2 and 3, while entry[0] takes the bank
        // kind itself.
        r.kind = uint8_t(bankKind + 1);
        r.bank = bank;
        r.pan = pan;
        r.entry[0] = uint16_t(bankKind);
        // A negative channel is stored as its 16-bit pattern: -3 becomes 65533, which the pass has
        // to read back as signed.
        r.entry[2] = uint16_t(channel);
        r.entry[3] = number;
    }
    void musicCommand(uint8_t kind, uint16_t sub, uint16_t number, int32_t extra = 0) {
        SoundReq& r = next();
        r.kind = kind;
        r.entry[0] = 127;
        r.entry[1] = sub;
        r.entry[3] = number;
        r.extra = extra;
    }
    // Records are handed out from index 0 without gaps. This matters because the pass stops at the
    // first free record and would not see a request behind one.
    SoundReq& next() { return mLists->sound_req[mCount++]; }
    void frame(uint8_t attract = 1, uint8_t gameOn = 1) {
        // Cleared before the run, so afterwards the log holds the calls of this frame alone. A
        // loop of frames therefore leaves only the last one's calls to check.
        mOut.calls.clear();
        mPass->run(*mLists, GameSoundPass::GameFlags{attract, gameOn});
        *mLists = SoundReqList{};
        mCount = 0;
    }

    // The member order matters: mOut takes the address of mBanks, and the pass is given &mOut.
    // Destruction runs in reverse, so the pass goes before the recorder and the banks.
    Banks mBanks;
    RecordingOut mOut{&mBanks};
    std::unique_ptr<GameSoundPass> mPass;
    std::unique_ptr<SoundReqList> mLists;
    uint32_t mCount = 0;
};

// The pan in the request is centred on 0 and the one sent out on 64: -32 gives 32, and 10 gives
// 74. Each pan call follows the play call of its own sound.
TEST_F(SoundPassTest, CommonSoundPlaysOnItsChannelHandleWithPan) {
    sound(0, 40, 3, 0, -32);  // side 1's channel: handle 3
    sound(0, 41, 0, 0, 10);
    frame();
    EXPECT_EQ(mOut.calls, (std::vector<std::string>{"play c 40 3", "pan c 40 3 32", "play c 41 0",
                                                    "pan c 41 0 74"}));
}

// Record 0 is free in the first run, so the request in record 1 is neither played nor consumed.
// Since mCount is still 0, sound then fills record 0, and the second run reaches both records and
// plays twice.
TEST_F(SoundPassTest, RequestsAreConsumedAndTheFirstFreeRecordEndsTheWalk) {
    mLists->sound_req[1].kind = kSoundReqCommon;
    mLists->sound_req[1].entry[3] = 40;
    mPass->run(*mLists, {});
    EXPECT_TRUE(mOut.only("play").empty());
    EXPECT_EQ(mLists->sound_req[1].kind, kSoundReqCommon);
    sound(0, 40);
    mPass->run(*mLists, {});
    EXPECT_EQ(mLists->sound_req[0].kind, kSoundReqFree);
    EXPECT_EQ(mLists->sound_req[1].kind, kSoundReqFree);
    EXPECT_EQ(mOut.only("play").size(), 2u);
}

// In attract without attract sound only common sound 128 plays.
TEST_F(SoundPassTest, AttractMuteLeavesOnlySound128) {
    sound(0, 40);
    sound(0, 128);
    sound(1, 5, 0, 3);
    musicCommand(kSoundReqMusic, 4, 12);
    frame(0, 0);
    EXPECT_EQ(mOut.only("play"), (std::vector<std::string>{"play c 128 100"}));
    EXPECT_TRUE(mOut.only("splay").empty());
    // With a game on, or attract sound on, everything plays.
    sound(0, 40);
    // The attract flag stays 0 here, so the game flag alone has to lift the mute.
    frame(0, 1);
    EXPECT_EQ(mOut.only("play").size(), 1u);
}

// Sounds 128-130 play on handle 100, which the stop of every common sound does not reach, even
// in the frame they start.
TEST_F(SoundPassTest, StopAllLeavesTheSoundsOfHandle100) {
    for (uint16_t number : {128, 129, 130}) {
        sound(0, number);
        SoundReq& stop = next();
        // The stop sits behind the start in the same list, so the sound has already been started
        // when the stop is handled.
        stop.kind = kSoundReqStopSe;
        frame();
        EXPECT_EQ(mOut.only("play"), (std::vector<std::string>{"play c " + std::to_string(number) + " 100"}));
        const std::vector<std::string> releases = mOut.only("release");
        // Handles 0 to 12 make 13 releases, and handle -3 is the fourteenth.
        EXPECT_EQ(releases.size(), 14u);
        // In a release line the handle is the last field. Cutting from the last space compares it
        // whole, so a handle that merely ends in 100 would not count as a match.
        for (const std::string& r : releases) EXPECT_NE(r.substr(r.rfind(' ')), " 100") << r;
    }
}

// A voice's handle is 4 for side 0 or 8 for side 1, plus the channel: 8 + 3 = 11. The release with
// number -1 clears that handle before the play. Only voice 14 has a fade time in testVoice, so
// only it gets a fade call.
TEST_F(SoundPassTest, VoicePlaysFromTheCharactersBankOnTheSideHandle) {
    sound(1, 5, 0, 3, 4);   // side 0, character 3
    sound(2, 14, 3, 7, 0);  // side 1, character 7, channel +3: handle 11
    frame();
    EXPECT_EQ(mOut.calls, (std::vector<std::string>{
                              "release v3 -1 4", "play v3 5 4", "pan v3 5 4 68", "p17 v3 5 4 5",
                              "release v7 -1 11", "play v7 14 11", "pan v7 14 11 64",
                              "p17 v7 14 11 5", "fade v7 14 11 40"}));
    // The side's bank is kept as character + 1, so character 3 reads 4 and character 7 reads 8.
    EXPECT_EQ(mPass->getSideVoiceBank(0), 4);
    EXPECT_EQ(mPass->getSideVoiceBank(1), 8);
}

// A high-priority voice cuts the side's voice and blocks its normal voices for 300 frames; a
// kind-100 request ends the block at once.
TEST_F(SoundPassTest, HighPriorityVoiceHoldsTheSide) {
    sound(1, 10, 0, 2);
    frame();
    EXPECT_EQ(mOut.only("release"), (std::vector<std::string>{"release v2 -1 4"}));
    // getHold is indexed by the voice bank kind, 1 for side 0, whereas getSideVoiceBank takes the
    // side itself. The starting frame does not count against the 300.
    EXPECT_EQ(mPass->getHold(1), 300);
    // These 298 frames bring the hold from 300 to 2. The next frame counts it to 1 and still
    // blocks voice 11; the one after reaches 0 and lets it play.
    for (int i = 0; i < 298; ++i) frame();
    sound(1, 11, 0, 2);
    sound(2, 11, 0, 5);  // the other side is not held
    frame();
    EXPECT_EQ(mOut.only("play"), (std::vector<std::string>{"play v5 11 8"}));
    EXPECT_EQ(mPass->getHold(1), 1);
    sound(1, 11, 0, 2);
    frame();
    EXPECT_EQ(mOut.only("play"), (std::vector<std::string>{"play v2 11 4"}));

    sound(1, 10, 0, 2);
    frame();
    // Placed ahead of the voice, so the hold is already gone when voice 11 is reached in the same
    // frame. The hold then reads -1, not the 0 of a finished countdown.
    next().kind = kSoundReqStopSe;
    sound(1, 11, 0, 2);
    frame();
    EXPECT_EQ(mPass->getHold(1), -1);
    EXPECT_EQ(mOut.only("play"), (std::vector<std::string>{"play v2 11 4"}));
    // Kind 100 released every common sound on handles 0-12 and -3.
    EXPECT_EQ(mOut.only("release c").size(), 14u);
}

// Voice 12 has its keep byte set and plays without first releasing the side's handle. Voice 13 is
// the reverse case: a stop record that releases the handle and plays nothing.
TEST_F(SoundPassTest, KeepByteAndStopRecord) {
    sound(1, 12, 0, 1);
    frame();
    EXPECT_TRUE(mOut.only("release").empty());
    EXPECT_EQ(mOut.only("play"), (std::vector<std::string>{"play v1 12 4"}));
    sound(1, 13, 0, 1);
    frame();
    EXPECT_EQ(mOut.calls, (std::vector<std::string>{"release v1 -1 4"}));
}

TEST_F(SoundPassTest, VoiceOutsideTheBanksOrTableIsSkipped) {
    sound(1, 5, 0, 20);  // bank index 21
    sound(1, 70, 0, 2);  // number past the table
    frame();
    EXPECT_TRUE(mOut.only("play").empty());
    cResource* voices[20] = {};
    mPass->setBanks(mBanks.c(), voices, mBanks.m());
    sound(1, 5, 0, 2);
    frame();
    // With a null bank even the release that precedes a voice is left out. The side's bank number
    // is still 3, for character 2, so it does not depend on the pointer being set.
    EXPECT_TRUE(mOut.calls.empty());
    EXPECT_EQ(mPass->getSideVoiceBank(0), 3);
}

// A chained common sound plays the whole chain in the frame, each with the request's pan; the
// last of the chain opens the 300-frame window, which another start does not restart, and
// which stops the chain sounds on handles 0-3 when it ends.
TEST_F(SoundPassTest, ChainsAndTheSoundWindow) {
    sound(0, 132, 0, 0, -8);
    frame();
    EXPECT_EQ(mOut.only("play"),
              (std::vector<std::string>{"play c 132 0", "play c 192 0", "play c 193 0"}));
    EXPECT_EQ(mOut.only("pan"), (std::vector<std::string>{"pan c 132 0 56", "pan c 192 0 56",
                                                           "pan c 193 0 56"}));
    EXPECT_EQ(mOut.only("p17").size(), 3u);
    EXPECT_EQ(mPass->getWindowNumber(), 193);
    EXPECT_EQ(mPass->getWindowTimer(), 300);
    // Ten frames take the window from 300 to 290. The frame that starts 134 counts it to 289, and
    // the number stays 193 because a window is already open.
    for (int i = 0; i < 10; ++i) frame();
    sound(0, 134);
    frame();
    EXPECT_EQ(mPass->getWindowNumber(), 193);
    EXPECT_EQ(mPass->getWindowTimer(), 289);
    // 289 - 288 leaves 1, so the window is still open after this loop and ends in the following
    // frame.
    for (int i = 0; i < 288; ++i) frame();
    EXPECT_TRUE(mOut.only("stopnow").empty());
    frame();
    const auto stops = mOut.only("stopnow");
    // Twelve chain sounds on four handles make 48 stops. The handle is the outer loop: entry 11 is
    // the last number on handle 0, and the final entry is the same number on handle 3.
    ASSERT_EQ(stops.size(), 48u);
    EXPECT_EQ(stops.front(), "stopnow c 131 0");
    EXPECT_EQ(stops[11], "stopnow c 199 0");
    EXPECT_EQ(stops.back(), "stopnow c 199 3");
    EXPECT_EQ(mPass->getWindowNumber(), 0);
}

TEST_F(SoundPassTest, SideActionsOfCommonNumbers) {
    struct Case {
        uint16_t number;
        int16_t channel;
        std::vector<std::string> releases;
    };
    // The lists are compared whole, so order and repeats count. For 114 the handle is 3 + channel:
    // channel 0 gives 3 and -3 gives 0. For 56, handle 8 is expected twice, as it belongs to both
    // groups of handles that the sound releases.
    const Case cases[] = {
        {98, 0, {"release c -1 0", "release c -1 1", "release c -1 2", "release c -1 3"}},
        {112, 3, {"release * -1 4", "release * -1 5", "release * -1 6", "release * -1 7",
                  "release * -1 8"}},
        {114, 0, {"release c -1 3"}},
        {114, -3, {"release c -1 0"}},
        {31, 0, {"release c -1 3", "release c -1 8", "release c -1 9", "release c -1 10",
                 "release c -1 11", "release c -1 12", "release c -1 -3"}},
        {56, 0, {"release c 55 3", "release c 55 8", "release c 55 9", "release c 55 10",
                 "release c 55 11", "release c 55 12", "release c 55 -3", "release c 55 0",
                 "release c 55 4", "release c 55 5", "release c 55 6", "release c 55 7",
                 "release c 55 8"}},
        {20, 0, {}},  // value 0: no cut
        {128, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        sound(0, c.number, c.channel);
        frame();
        EXPECT_EQ(mOut.only("release"), c.releases);
    }
    // 128-130 play on the platform handle; control sounds play nothing.
    sound(0, 129, 3);
    sound(0, 31);
    frame();
    EXPECT_EQ(mOut.only("play"), (std::vector<std::string>{"play c 129 100"}));
    // 30 and 113 act on the other side's current voice bank.
    sound(2, 5, 0, 6);
    // Run as a frame of its own, so that side 1's current bank is already character 6 when 30 and
    // 113 arrive on side 0's channel.
    frame();
    sound(0, 30, 0);
    sound(0, 113, 0);
    frame();
    EXPECT_EQ(mOut.only("stop "), (std::vector<std::string>{"stop v6 -1 8"}));
    EXPECT_EQ(mOut.only("release").size(), 6u);
}

TEST_F(SoundPassTest, MusicCommands) {
    mOut.status = 3;
    musicCommand(kSoundReqMusic, 3, 0);  // no pending music yet: number 0
    // Sub-command 2 only stores the request as pending and makes no call; the next sub-command 3
    // plays it. Playing 21 directly through sub-command 4 does not replace it, so 17 is still
    // pending at the end.
    musicCommand(kSoundReqMusic, 2, 17);
    musicCommand(kSoundReqMusic, 3, 0);
    musicCommand(kSoundReqMusic, 4, 21);
    // The volume is extra / 128: 64 gives 0.5, logged as 500, and 128 below gives 1000.
    musicCommand(kSoundReqMusic, 7, 21, 64);
    // Number 0xFF reaches the output as -1, the number also used to stop the stream whatever is
    // playing.
    musicCommand(kSoundReqMusicVolume, 0, 0xFF, 128);
    musicCommand(kSoundReqMusicStop, 0, 21);
    musicCommand(kSoundReqMusic, 1, 0);
    // Sub-command 8 adds no line to the expected calls.
    musicCommand(kSoundReqMusic, 8, 5);
    frame();
    EXPECT_EQ(mOut.calls,
              (std::vector<std::string>{"sstop m -1 1", "splay m 0 1", "sstop m -1 1",
                                        "splay m 17 1", "sstop m -1 1", "splay m 21 1",
                                        "svol m 21 1 500", "svol m -1 1 1000", "sstop m 21 1",
                                        "sstop m -1 1"}));
    EXPECT_EQ(mPass->getMusicStatus(), 3);
    EXPECT_EQ(mPass->getMusicPending().entry[3], 17);
}

TEST_F(SoundPassTest, PlatformSoundsPlayOnceOnHandle100) {
    // State 1 asks for the sound and the pass sets it back to 0, so the second run over the same
    // list is silent. Slot 5 has state 0 and its number is ignored.
    mLists->host_sound_list[2] = {1, {}, 97, 0};
    mLists->host_sound_list[5] = {0, {}, 98, 0};
    mPass->run(*mLists, {});
    EXPECT_EQ(mOut.only("play"), (std::vector<std::string>{"play c 97 100"}));
    EXPECT_EQ(mLists->host_sound_list[2].state, 0);
    mOut.calls.clear();
    mPass->run(*mLists, {});
    EXPECT_TRUE(mOut.only("play").empty());
}

TEST_F(SoundPassTest, MissingBanksPlayNothing) {
    mPass->setBanks(nullptr, nullptr, nullptr);
    sound(0, 40);
    sound(1, 5, 0, 3);
    musicCommand(kSoundReqMusic, 4, 21);
    mLists->host_sound_list[0] = {1, {}, 96, 0};
    mPass->run(*mLists, {});
    EXPECT_TRUE(mOut.calls.empty());
    // The platform sound is consumed although it could not play, so it will not start late once
    // banks are set.
    EXPECT_EQ(mLists->host_sound_list[0].state, 0);
}

}  // namespace
