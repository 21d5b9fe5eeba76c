// The recording as an input script: the script, read by the input-script parser and played into
// raw pads, gives through the pad mapping and each side's button assignment the recorded word in
// every frame, and leaves every switch released after the recording.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "game/host/replay_script.h"
#include "game/logic/flow/replay_input.h"
#include "game/logic/flow/services.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/pad.h"
#include "game/logic/state/game_state.h"
#include "os/file/file_test_support.h"
#include "platform/desktop/input_script.h"

namespace {

class ReplayScript : public ::testing::Test {
protected:
    void SetUp() override {
        mSaved = game_state_save();
        pad_settings_defaults();
        gs().game_on = 1;
        gs().play_mode = 1;
        replay_clear();
    }
    void TearDown() override { game_state_restore(*mSaved); }
    std::unique_ptr<GameState> mSaved;
};

TEST_F(ReplayScript, TheScriptPlaysTheRecordedWordsBackThroughThePads) {
    // Side 1 with punches and kicks exchanged on the buttons.
    static constexpr uint8_t kSwapped[8] = {3, 4, 5, 11, 0, 1, 2, 11};
    for (uint32_t k = 0; k < 8; ++k) button_assign(1)[k] = kSwapped[k];
    const uint16_t words[][2] = {
        {0x0000, 0x0000}, {0x0008, 0x0004}, {0x0008, 0x0004}, {0x000a, 0x0006}, {0x0012, 0x0100},
        {0x0070, 0x0700}, {0x0770, 0x0001}, {0x0400, 0x0009}, {0x0400, 0x0240}, {0x0000, 0x0000},
        {0x0205, 0x0022},
    };
    constexpr uint64_t kFirst = 40;
    for (const auto& w : words) {
        gs().p1sw = w[0];
        gs().p2sw = w[1];
        replay_record_frame();
    }
    const uint32_t n = sizeof words / sizeof words[0];
    ASSERT_EQ(replay_frames(0), n);

    const std::string text = replay_input_script(kFirst);
    InputScript script;
    std::string error;
    ASSERT_TRUE(script.parse(text, &error)) << error << "\n" << text;
    uint32_t raw[2] = {};
    size_t next = 0;
    for (uint64_t frame = 1; frame <= kFirst + n; ++frame) {
        script.forFrame(next, frame, [&raw](const InputEvent& e) {
            ASSERT_TRUE(e.kind == InputEvent::kPress || e.kind == InputEvent::kRelease);
            if (e.kind == InputEvent::kPress)
                raw[e.side] |= e.bits;
            else
                raw[e.side] &= ~e.bits;
        });
        for (uint32_t side = 0; side < 2; ++side) {
            const uint16_t expect = frame < kFirst ? 0 : frame < kFirst + n ? words[frame - kFirst][side] : 0;
            EXPECT_EQ(input_apply_button_config(pad_switch_word(raw[side]), side), expect)
                << "frame " << frame << " side " << side << "\n" << text;
        }
    }
    EXPECT_EQ(raw[0] | raw[1], 0u);
    EXPECT_EQ(next, script.events().size());
}

// A recording of a long session is read whole from its file: several MB of lines, every event
// in place to the last one. A file past the reader's limit is refused with the reason.
TEST(InputScriptFile, AScriptOfSeveralMegabytesIsReadWhole) {
    os::test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    constexpr uint64_t kFrames = 400000;  // nearly two hours at 60 frames a second
    std::string text;
    text.reserve(kFrames * 16);
    for (uint64_t frame = 1; frame <= kFrames; ++frame)
        text += std::to_string(frame) + (frame % 2 ? " 1 +b1\n" : " 1 -b1\n");
    ASSERT_GT(text.size(), uint64_t(4) << 20);
    dir.write("long.txt", text);
    InputScript script;
    std::string error;
    ASSERT_TRUE(script.load(dir.native("long.txt").c_str(), &error)) << error;
    ASSERT_EQ(script.events().size(), kFrames);
    EXPECT_EQ(script.events().back().frame, kFrames);
    EXPECT_EQ(script.events().back().kind, InputEvent::kRelease);

    const std::string big = dir.native("big.txt");
    std::FILE* f = std::fopen(big.c_str(), "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fseek(f, long(InputScript::kMaxFileBytes), SEEK_SET), 0);
    ASSERT_EQ(std::fputc('\n', f), '\n');
    ASSERT_EQ(std::fclose(f), 0);
    EXPECT_FALSE(script.load(big.c_str(), &error));
    EXPECT_NE(error.find("larger than 256 MB"), std::string::npos) << error;
}

}  // namespace

// What a program started part-way through a run plays on from: the later events renumbered from
// frame 1 (every switch up at its start), the events of earlier frames gone; the text of a script
// reads back into the same events.
TEST(InputScriptRest, TheRestOfAScriptIsRenumberedFromItsFirstFrame) {
    InputScript script;
    std::string error;
    ASSERT_TRUE(script.parse("5 1 coin\n10 1 +test +b1\n12 2 =8010\n20 1 -b1\n"
                             "30 1 -test\n30 2 service\n41 2 +left coin\n",
                             &error))
        << error;
    struct Case {
        uint64_t after;
        const char* rest;
    };
    const Case cases[] = {
        {0, "5 1 coin\n10 1 +test\n10 1 +b1\n12 2 =8010\n20 1 -b1\n30 1 -test\n30 2 service\n"
            "41 2 +left\n41 2 coin\n"},
        {10, "2 2 =8010\n10 1 -b1\n20 1 -test\n20 2 service\n31 2 +left\n31 2 coin\n"},
        {29, "1 1 -test\n1 2 service\n12 2 +left\n12 2 coin\n"},
        {41, ""},
    };
    for (const Case& c : cases) {
        const InputScript rest = script.after(c.after);
        EXPECT_EQ(rest.text(), c.rest) << "after frame " << c.after;
        InputScript read;
        ASSERT_TRUE(read.parse(rest.text(), &error)) << error;
        ASSERT_EQ(read.events().size(), rest.events().size());
        for (size_t i = 0; i < read.events().size(); ++i) {
            EXPECT_EQ(read.events()[i].frame, rest.events()[i].frame);
            EXPECT_EQ(read.events()[i].side, rest.events()[i].side);
            EXPECT_EQ(read.events()[i].kind, rest.events()[i].kind);
            EXPECT_EQ(read.events()[i].bits, rest.events()[i].bits);
        }
    }
}
