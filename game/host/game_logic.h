// The game logic as the game area runs it: its host-facing records (pad words in; draw commands,
// texture and palette stores, sound requests out; the play bytes, the settings bytes and the
// table of file images), `game_boot` at the area's start and `game_main` once a frame.
//
// Until the game logic joins the program the area runs EmptyGameLogic, whose frame does nothing
// (the area itself empties the lists before every frame). A factory chooses the logic. Game
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "game/host/game_data_file.h"
#include "game/host/game_screen_pack.h"
#include "game/host/host_play.h"
#include "game/logic/runtime/draw_cmd.h"
#include "game/logic/runtime/sound_req.h"

// One side's raw pad words, written by the game area every frame.
struct PadRaw {
    uint32_t held;
    uint32_t previous;
    uint32_t pressed;
    uint32_t released;
    uint32_t changed;
    uint32_t repeat;
};

// The settings bytes the game area sets from the operator's settings.
struct GameSettingsBytes {
    uint8_t cfg_coin_mode = 0;
    uint8_t cfg_chute = 0;
    uint8_t cfg_free_play = 0;
    uint8_t cfg_coin_mode9 = 0;
    uint8_t cfg_no_continue = 0;
    uint8_t cfg_attract_sound = 1;
    uint8_t cfg_event_mode = 0;
    uint8_t cfg_master_volume = 50;
    // Game words 1-5 and 7: difficulty, damage level, time limit, the rounds settings of the
    // one-player and the versus game, bonus game.
    uint8_t cfg_game_words[6] = {2, 1, 1, 1, 1, 1};
};

// Where the game's flow stands, brought up to date after every frame, for traces of a run.
struct FlowTrace {
    uint8_t G_No[2] = {};         // game task routine (1 attract, 2 game modes) and game mode
    uint8_t entry_state[2] = {};  // each side's entry state (2: ranking name entry)
    uint16_t bonus_stage = 0;     // the kind of the running bonus stage (0 outside one)
    uint16_t ending_number = 0;   // the ending being shown (read in the ending mode)
    uint8_t roll_step = 0;        // the staff roll's step (1 rolling, 3 closing wait, 4 over)

    bool operator==(const FlowTrace&) const = default;
};

struct GameHostIo {
    PadRaw pad_raw[2] = {};
    DrawCmdList draw;
    SoundReqList sound = {};
    HostPlayBlock play;
    GameSettingsBytes settings;
    const uint8_t* file_image_table[kGameDataFileCount] = {};
    uint32_t file_size[kGameDataFileCount] = {};  // bytes of each image (0: none)
    // The one block every image lies in, when the images are all of one game data file (null:
    // they may lie anywhere). A pointer outside it names no image.
    const uint8_t* file_images_begin = nullptr;
    const uint8_t* file_images_end = nullptr;
    uint8_t game_on = 0;
    int32_t host_music_status = 0;
    // Routine bytes shown by the area's properties.
    uint8_t E_No[4] = {};
    uint8_t D_No[4] = {};
    uint8_t G_No[4] = {};
    uint16_t p1sw_buff = 0;
    FlowTrace flow_trace;
    // A test seam: 1 or 2 feeds that player, while a fight runs, from the computer opponent's
    // controller instead of its pad (0: off).
    uint8_t autoplay_player = 0;
    // Whether the game area prints `flow_trace` whenever it changes (game_area.h).
    bool trace_modes = false;
};

class GameLogic {
public:
    virtual ~GameLogic() = default;
    virtual GameHostIo& io() = 0;
    // The texture and palette slots the draw commands refer to.
    virtual const GameTextureSource* textures() const = 0;
    // game_boot and game_main.
    virtual void boot() = 0;
    virtual void main() = 0;

    using Factory = std::function<std::unique_ptr<GameLogic>()>;
    // The factory of the logic the next game area runs (null: EmptyGameLogic).
    static void setFactory(Factory factory);
    static std::unique_ptr<GameLogic> create();
};

class EmptyGameLogic : public GameLogic {
public:
    GameHostIo& io() override { return *mIo; }
    const GameTextureSource* textures() const override { return nullptr; }
    void boot() override {}
    void main() override {}

private:
    std::unique_ptr<GameHostIo> mIo = std::make_unique<GameHostIo>();
};
