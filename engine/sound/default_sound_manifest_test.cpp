/*
 * Pins the sound table by calling its lookup functions directly, with no sound system or data
 * files. Chosen common numbers are compared field by field, then every common number is followed
 * along its next links, and the voice records and request paths are checked at their limits. The
 * tests share no state, so their order does not matter.
 */
#include "engine/sound/default_sound_manifest.h"

#include <gtest/gtest.h>

namespace default_sound {
namespace {

using Type = SoundRecord::Type;

TEST(DefaultSoundManifest, CommonRecordsTheHostTreatsSpecially) {
    struct Case {
        uint32_t number;
        Type type;
        uint8_t flags;
        uint8_t value;
        uint16_t next;
    };
    // A sequence is listed link by link, since every number in it has a record of its own: 131
    // names 194, 194 names 195, and 195 ends it with kNoNext. The numbers 207 and 208 sit on
    // either side of the table's end.
    const Case cases[] = {
        // Sequences of three sounds in one frame.
        {131, SoundRecord::kPlay, 0x63, 10, 194}, {194, SoundRecord::kPlay, 0x63, 10, 195},
        {195, SoundRecord::kPlay, 0x63, 10, kNoNext}, {132, SoundRecord::kPlay, 0x63, 10, 192},
        {192, SoundRecord::kPlay, 0x63, 10, 193}, {193, SoundRecord::kPlay, 0x63, 10, kNoNext},
        {133, SoundRecord::kPlay, 0x63, 10, 196}, {196, SoundRecord::kPlay, 0x63, 10, 197},
        {197, SoundRecord::kPlay, 0x63, 10, kNoNext}, {134, SoundRecord::kPlay, 0x63, 10, 198},
        {198, SoundRecord::kPlay, 0x63, 10, 199}, {199, SoundRecord::kPlay, 0x63, 10, kNoNext},
        // Control sounds and unused records.
        {30, SoundRecord::kControl, 0, 0, kNoNext}, {31, SoundRecord::kControl, 0, 0, kNoNext},
        {53, SoundRecord::kControl, 0, 0, kNoNext}, {113, SoundRecord::kControl, 0, 0, kNoNext},
        {112, SoundRecord::kUnused, 0, 0, kNoNext}, {114, SoundRecord::kUnused, 0, 0, kNoNext},
        // Sounds that cut others.
        {55, SoundRecord::kPlay, 0x23, 10, kNoNext}, {56, SoundRecord::kPlay, 0x23, 10, kNoNext},
        {81, SoundRecord::kPlay, 0x23, 10, kNoNext}, {98, SoundRecord::kPlay, 0x23, 10, kNoNext},
        {99, SoundRecord::kPlay, 0x23, 10, kNoNext}, {128, SoundRecord::kPlay, 0x23, 10, kNoNext},
        {130, SoundRecord::kPlay, 0x23, 10, kNoNext},
        // Ordinary sounds, and numbers outside the table.
        {0, SoundRecord::kPlay, 0, 0, kNoNext}, {207, SoundRecord::kPlay, 0, 0, kNoNext},
        {208, SoundRecord::kUnused, 0, 0, kNoNext}, {0xFFFF, SoundRecord::kUnused, 0, 0, kNoNext},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const SoundRecord r = commonSound(c.number);
        EXPECT_EQ(r.type, c.type);
        EXPECT_EQ(r.flags, c.flags);
        EXPECT_EQ(r.value, c.value);
        EXPECT_EQ(r.next, c.next);
        // The cases have no column for the fade time because it must be 0 for all of them.
        EXPECT_EQ(r.fadeTime, 0u);
    }
}

TEST(DefaultSoundManifest, EveryChainEndsAtAPlayingSoundWithinTheTable) {
    for (uint32_t n = 0; n < kCommonSoundCount; ++n) {
        // Counts the links followed from n. Starting at 131 the walk goes to 194 and 195 and stops
        // after 2 steps; a sound without a successor takes 0.
        uint32_t at = n, steps = 0;
        // The limit of 8 steps makes a chain that loops back on itself fail the check below
        // instead of hanging the test.
        while (commonSound(at).next != kNoNext && steps < 8) {
            at = commonSound(at).next;
            // A number past the table would return an unused record with kNoNext and end the walk
            // quietly, so the range is asserted at each link.
            ASSERT_LT(at, kCommonSoundCount) << n;
            EXPECT_TRUE(commonSound(at).plays()) << n;
            ++steps;
        }
        EXPECT_LT(steps, 8u) << "chain of " << n << " does not end";
    }
}

TEST(DefaultSoundManifest, VoicesAndTheirAlternateTakesPlayAtNormalPriority) {
    // Runs to 65, one past the last voice number, so that both the unused record 64 and a number
    // outside the table are covered.
    for (uint32_t n = 0; n < kVoiceSoundCount + 1; ++n) {
        SCOPED_TRACE(n);
        const SoundRecord r = voiceSound(n);
        if (n >= 64) {
            EXPECT_EQ(r.type, SoundRecord::kUnused);
            continue;
        }
        EXPECT_TRUE(r.plays());
        EXPECT_TRUE(r.flags & SoundRecord::kFlagValue);
        // The range 1-10 is tested rather than the exact value 5, so the priority may be tuned as
        // long as it stays normal.
        EXPECT_GE(r.value, 1);
        EXPECT_LE(r.value, 10);
        EXPECT_EQ(r.next, kNoNext);
    }
}

TEST(DefaultSoundManifest, RequestPaths) {
    EXPECT_STREQ(kCommonRequestPath, "sound\\se\\se");
    EXPECT_STREQ(kMusicRequestPath, "sound\\bgm\\bgm");
    EXPECT_EQ(voiceRequestPath(0), "sound\\se\\pl00");
    EXPECT_EQ(voiceRequestPath(13), "sound\\se\\pl13");
    EXPECT_EQ(voiceRequestPath(19), "sound\\se\\pl19");
    // 20 is the first character without a voice bank.
    EXPECT_EQ(voiceRequestPath(20), "");
}

}  // namespace
}  // namespace default_sound
