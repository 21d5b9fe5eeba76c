// The per-character match scripts played in the game area from power-on: both sides insert a
// coin and start, 1P picks its character on the select grid and the two fight a versus match
// in which 1P plays its character's special commands at every strength, fills its super-art
// gauge in the fight and performs its super art. The moves 1P's commands start (the special
// category with its move number) are gathered frame by frame: each script's moves and art must
// start, and no started move may be one of the slot map's empty routines.
//
// Pictures: the game picture some frames into the super art, and into the first special move,
// drawn in-process. A few characters' pictures are compared with golden images; with
// JX_SHOTS_DIR naming a directory every character's pictures are written there as PNG
// (<name>_art.png, <name>_move.png) for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

#include "game/host/host_play.h"
#include "game/logic/effects/effect_pool.h"
#include "game/logic/flow/game_modes.h"
#include "game/logic/runtime/character_names.h"
#include "game/logic/runtime/game_manifest.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/runtime/runtime_area_test_support.h"
#include "game/logic/runtime/runtime_logic.h"
#include "game/logic/state/game_state.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "platform/desktop/input_script.h"

namespace {

struct CharacterMatch {
    uint8_t character;
    const char* script;  // under tests/input/character_matches
    const char* moves;   // the moves the script's commands start, its super art among them
    int art;             // the move the chosen (first) super art starts
    bool artGolden;      // the art's picture is compared with a golden image
    bool specialGolden;  // and the special move's
};

// Frames from a move's start to its picture: past the start-up, into the pose and effects.
constexpr uint64_t kArtShotDelay = 20;
constexpr uint64_t kSpecialShotDelay = 10;
constexpr int16_t kDarkeningLayer = 5, kDarkeningNumber = 0xc2;  // the darkening box effect

// Each character's moves 16-29 with a routine of their own (not the empty routine), by the slot
// map of the fighters' special moves.
const char* const kSlotMapMoves[20] = {
    "16 17 18 19 20 21 22",
    "16 17 18 19 20 21 22 23 24 25 26",
    "16 17 18 19 20 21 22 23",
    "16 17 18 19 20 21 22 24",
    "16 17 18 19 20 21 22 23 24 25 26 28",
    "16 17 18 19 20 21 22 23 24 25 26",
    "16 17 18 19 20 21 22 23 24 25",
    "16 17 18 19 20 21 22 23 24 25 26",
    "16 17 18 19 20 21 23 24",
    "16 17 18 19 20 21 22 23 24 25 26 27 28",
    "16 17 18 19 20 21 22 23",
    "16 17 18 19 20 21 22 23",
    "16 17 18 19 20 21 22 23 24 25",
    "16 17 18 19 20 21 22 23 24",
    "16 17 18 19 20 21 22 23 24 25 26 27",
    "16 17 18 19 20 21 22",
    "16 17 18 19 20",
    "16 17 18 19 20 21 22 23 24",
    "16 17 18 19 20 21 22 23 24 25 26 27",
    "16 17 18 19 20 21",
};

// A special-move slot starts once a round in the match's rules and the select picks the first
// super art, so a one-round script reaches one move a slot and one art: the moves listed.
const CharacterMatch kCharacterMatches[] = {
    {1, "kaito", "16 17 18 21 22 24 26", 26, true, true},
    {2, "bruna", "16 17 18 21 22 23", 23, false, false},
    {3, "desmo", "17 20 21", 21, false, false},
    {4, "liora", "16 19 20 22 23 24 28", 24, true, false},
    {5, "rolf", "16 18 22 23 24", 24, false, false},
    {6, "zhen", "18 19 20 21 24 25", 25, false, false},
    {7, "oskar", "16 17 18 19 22 23 24 25", 25, false, false},
    {8, "mira", "16 17 20 23 24", 24, false, false},
    {9, "rufus", "16 18 19 21 23 24 26", 26, false, false},
    {10, "savi", "16 19 20", 20, false, false},
    {11, "tembo", "16 18 20 21 22", 21, false, false},
    {12, "ulla", "16 20 22 24 25", 25, false, false},
    {13, "vigo", "16 17 18 20 22", 22, false, false},
    {14, "wren", "16 17 18 19 21 22 23 24 25 26", 26, true, false},
    {15, "yara", "16 17 18 19 20", 20, false, false},
    {16, "zoran", "16 17 18 19 20", 17, false, false},
    {17, "cora", "16 17 18 19 20 21 23", 23, false, false},
    {18, "igor", "16 17 19 23 26", 17, false, false},
    {19, "pella", "18 19 20", 20, false, false},
};

std::set<int> moveList(const char* text) {
    std::set<int> s;
    std::istringstream in(text);
    for (int m; in >> m;) s.insert(m);
    return s;
}

std::string listed(const std::set<int>& s) {
    std::string out;
    for (int m : s) out += (out.empty() ? "" : " ") + std::to_string(m);
    return out;
}

// Compares a picture with its golden image, or writes it under JX_SHOTS_DIR for the others.
void checkPicture(const CharacterMatch& m, const char* what, bool golden,
                  const std::vector<gpu::Rgba8>& picture) {
    ASSERT_EQ(picture.size(), size_t(384 * 224)) << "no game picture";
    const std::string name = std::string(m.script) + "_" + what + ".png";
    if (const char* dir = std::getenv("JX_SHOTS_DIR"); dir && *dir) {
        std::string error;
        EXPECT_TRUE(gpu::writePng(std::string(dir) + "/" + name, 384, 224, picture.data(), 384, &error))
            << error;
    }
    if (golden) {
        SCOPED_TRACE(name);
        gpu::test::expectMatchesGolden("character_match_" + name, picture, 384, 224, 2);
    }
}

// After the round's set-up 1P's colour rows are its character's own: set-B rows 0 and 8 the
// colour choice's 64 colours at byte choice x 128 of its palette file, rows 1-3 and 9-11 the
// colours from byte 2048 (character 0's mirrored rows come from other bytes: only its row 0 and
// rows 1-3 are compared).
void expectOwnColourRows(const GameHostIo& io, uint8_t character) {
    const uint32_t file = game_file::kCharacterPalette + character;
    ASSERT_GE(io.file_size[file], 2048u + 3 * 128u) << "no palette file";
    const uint8_t* bytes = io.file_image_table[file];
    auto colour = [&](uint32_t at) { return uint16_t(bytes[at] | bytes[at + 1] << 8); };
    const uint32_t choice = gs().char_colour[0] * 128u;
    uint32_t mismatches = 0, opaque = 0;
    for (uint32_t row = 0; row < 4; ++row) {
        const uint32_t from = row == 0 ? choice : 2048 + 128 * (row - 1);
        for (uint32_t i = 0; i < 64; ++i) {
            const uint16_t want = pal_convert(colour(from + 2 * i));
            mismatches += gs().pal_ram_b[row][i] != want;
            if (character != 0) mismatches += gs().pal_ram_b[row + 8][i] != want;
            opaque += gs().pal_ram_b[row][i] != 0;
        }
    }
    EXPECT_EQ(mismatches, 0u) << "1P's colour rows are not " << characterName(character) << "'s";
    EXPECT_GT(opaque, 200u) << "1P's colour rows are empty";
}

class CharacterMatches : public ::testing::TestWithParam<CharacterMatch> {};

TEST_P(CharacterMatches, OnePlayersCommandsStartEveryOwnMoveAndTheSuperArt) {
    const CharacterMatch& m = GetParam();
    InputScript script;
    std::string error;
    const std::string path =
        std::string(JX_GAME_LOGIC_DIR) + "/../../tests/input/character_matches/" + m.script + ".txt";
    ASSERT_TRUE(script.load(path.c_str(), &error)) << error;
    uint64_t last = 0;
    for (const InputEvent& e : script.events()) last = std::max(last, e.frame);

    runtime_test::AreaRun run;
    ASSERT_TRUE(run.prepare(&RuntimeGameLogic::create, script, &error)) << error;
    run.area->start();
    ASSERT_TRUE(run.startPictures(&error)) << error;
    HostPlayBlock& play = run.area->logic().io().play;
    std::set<int> reached, arts;
    bool fought = false, rowsChecked = false;
    uint64_t artShot = 0, specialShot = 0;  // the frames of the two pictures, once known
    bool artShown = false, specialShown = false;
    for (uint64_t f = 0; f < last + 240 && !game_stopped(); ++f) {
        run.frame();
        // The card session takes each entered side on at once (the platform bridge, offline,
        // waits for the select's play phase, so the program's run of a script runs later).
        for (HostPlaySide& side : play.side)
            if (side.playState == kPlayEntered) side.playState = kPlayCardBegun;
        if (artShot && f == artShot) {
            artShown = true;
            // The art darkens the fight: the translucent full-screen box (alpha 144) lives.
            const int16_t box = effect_find(kDarkeningLayer, 1, kDarkeningNumber);
            EXPECT_GE(box, 0) << "no darkening box " << kArtShotDelay << " frames into the art";
            if (box >= 0) {
                EXPECT_EQ(gs().effect_pool[box].alpha, 144);
            }
            checkPicture(m, "art", m.artGolden, run.picture());
        }
        if (specialShot && f == specialShot) {
            specialShown = true;
            EXPECT_LT(effect_find(kDarkeningLayer, 1, kDarkeningNumber), 0)
                << "a special move darkens the fight";
            checkPicture(m, "move", m.specialGolden, run.picture());
        }
        if (gs().G_No[0] != 2 || gs().G_No[1] != game_mode::kFight) continue;
        const PlayerWork& a = gs().player_work[0];
        if (!rowsChecked && a.R_No[0] >= 1) {
            SCOPED_TRACE("the first fight frame after the round's set-up");
            expectOwnColourRows(run.area->logic().io(), m.character);
            rowsChecked = true;
        }
        fought = true;
        if (a.R_No[1] != 4 || a.R_No[2] < 16 || a.R_No[2] > 29) continue;
        reached.insert(a.R_No[2]);
        // The art's start writes 255 into its flag; the use machine answers with its signal.
        if (a.sa_gauge && (a.sa_gauge->use_signal == 1 || a.sa_gauge->full_signal == 1)) {
            arts.insert(a.R_No[2]);
            if (!artShot) artShot = f + kArtShotDelay;
        } else if (!specialShot && !artShot) {
            specialShot = f + kSpecialShotDelay;
        }
    }
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    ASSERT_TRUE(fought);
    EXPECT_TRUE(rowsChecked) << "1P's round set-up not seen";
    EXPECT_EQ(gs().side_char[0], m.character) << "the script picks " << characterName(m.character);
    const std::set<int> map = moveList(kSlotMapMoves[m.character]), want = moveList(m.moves);
    std::set<int> missing, unmapped;
    for (int move : want)
        if (!reached.count(move)) missing.insert(move);
    for (int move : reached)
        if (!map.count(move)) unmapped.insert(move);
    EXPECT_TRUE(missing.empty()) << "not reached: " << listed(missing) << " (reached "
                                 << listed(reached) << ")";
    EXPECT_TRUE(unmapped.empty()) << "started moves with the empty routine: " << listed(unmapped);
    EXPECT_TRUE(map.count(m.art)) << "the art's move is in the slot map";
    EXPECT_TRUE(arts.count(m.art)) << "the super art did not start (arts: " << listed(arts) << ")";
    EXPECT_EQ(arts.size(), 1u) << "one art chosen: " << listed(arts);
    EXPECT_TRUE(artShown) << "no picture of the super art";
    EXPECT_TRUE(specialShown) << "no picture of a special move";
    EXPECT_TRUE(runtime_test::AreaRun::failures().empty());
}

INSTANTIATE_TEST_SUITE_P(EveryScript, CharacterMatches, ::testing::ValuesIn(kCharacterMatches),
                         [](const ::testing::TestParamInfo<CharacterMatch>& info) {
                             return std::string(info.param.script);
                         });

}  // namespace
