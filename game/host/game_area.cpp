/*
 * Runs the game as an area of the engine: a loader that advances step by step brings in the game's
 * files and settings, and update() then runs whole game frames. loadShaderArchive() is meant to be
 * called until it returns true; mRno holds its step and mSubStep the progress within one. Data
 * passes through the logic object's GameHostIo: runGameFrame() copies pads and coins into it from
 * GameBridge, runs the logic, then hands the used credits to the bridge and the sound requests to
 * the sound pass. releaseShaderArchive() stops the sounds and drops the banks, the units and the
 * data image.
 */
#include "game/host/game_area.h"

#include <cmath>
#include <cstdio>

#include "engine/core/fatal_error.h"
#include "engine/core/property_list.h"
#include "engine/framework/archive.h"
#include "engine/framework/main_system.h"
#include "engine/framework/pad.h"
#include "engine/framework/resource_system.h"
#include "engine/framework/unit_system.h"
#include "engine/render/camera_system.h"
#include "engine/render/render_target_texture.h"
#include "engine/scene/color_correct_filter.h"
#include "engine/scene/image_plane_filter.h"
#include "engine/sound/default_sound_manifest.h"
#include "engine/sound/sound_request.h"
#include "engine/sound/sound_stream_request.h"
#include "engine/sound/sound_system.h"
#include "game/host/arena_main_system.h"
#include "game/host/game_bridge.h"
#include "game/host/game_screen_unit.h"
#include "game/host/host_filter_pass.h"
#include "os/file/file.h"

JX_DEFINE_CLASS(aGame, cArea, 0);

namespace {

void defaultFailure(const std::string& message) {
    // The message goes in as an argument, not as the format, so a percent sign in a file path is
    // printed as it stands.
    fatalError(nullptr, "arena: %s", message.c_str());
}

// Shared by all areas, and not null: setFailureHandler() puts the default back when given null.
aGame::FailureHandler gFailure = &defaultFailure;
GameLogic::Factory gFactory;

// One setting byte; a value outside 0-255 keeps its low byte.
uint8_t byteOf(int32_t value) {
    return uint8_t(value & 0xFF);
}

}  // namespace

// ---- GameLogic -----------------------------------------------------------------------------------

void GameLogic::setFactory(Factory factory) {
    // Takes effect for areas constructed afterwards, since an aGame creates its logic in its
    // constructor.
    gFactory = std::move(factory);
}

// Falls back to the empty logic both when no factory is set and when the factory returns null, so
// callers can use the result without a null check.
std::unique_ptr<GameLogic> GameLogic::create() {
    std::unique_ptr<GameLogic> logic = gFactory ? gFactory() : nullptr;
    return logic ? std::move(logic) : std::make_unique<EmptyGameLogic>();
}

// Packs a coin mode into one word, coins per credit in the high byte and credits per unit in the
// low byte. Mode 2 gives 0x0301, three coins a credit, and so does mode 13, as 13 - 10 = 3. Modes
// 9 and 10 and those above 19 give 0x0101.
uint16_t coinModeEntry(uint32_t mode) {
    if (mode <= 8) return uint16_t((mode + 1) << 8 | 1);
    if (mode <= 10) return 0x0101;
    if (mode <= 19) return uint16_t((mode - 10) << 8 | 1);
    return 0x0101;
}

// ---- aGame ---------------------------------------------------------------------------------------

void aGame::setFailureHandler(FailureHandler handler) {
    gFailure = handler ? handler : &defaultFailure;
}

void aGame::fail(const std::string& message) {
    gFailure(message);
}

// System word 2 chooses the source: at 0 the coin credit setting counts from mode 10, otherwise
// system word 1 is the mode itself. A coin credit of 3 gives mode 13, and 0 gives mode 10, which
// applySettings() treats as free play. The sum is made in 64 bits so that a huge setting cannot
// overflow before the range check.
uint32_t aGame::coinModeOf(int32_t coinCredit, int32_t systemWord1, int32_t systemWord2) {
    // Modes outside the table fall back to the default: one coin a credit.
    const int64_t mode = systemWord2 == 0 ? int64_t(coinCredit) + 10 : int64_t(systemWord1);
    return mode >= 0 && mode < kCoinModes ? uint32_t(mode) : kDefaultCoinMode;
}

aGame::aGame() : mLogic(GameLogic::create()) {
    mRno = 0;
    mSubStep = 0;
}

// Covers an area destroyed without releaseShaderArchive(); after that call the bank pointers are
// already null, so nothing is released twice. The archive is released here and not there.
aGame::~aGame() {
    if (mpArchive) mpArchive->release();
    mpArchive = nullptr;
    for (cResource*& bank : mBanks) {
        if (bank) bank->release();
        bank = nullptr;
    }
    if (mpMusic) mpMusic->release();
    mpMusic = nullptr;
}

void aGame::registerProperties(JxPropertyList* list) {
    cArea::registerProperties(list);
    GameHostIo& io = mLogic->io();
    list->addVariable(this, "p1sw_buff", kJxPropU16, &io.p1sw_buff, 0);
    // Row k of the names must match entry k of the byte pointers below, or a property would show
    // another counter's value.
    static const char* const kNames[3][4] = {{"E_No[0]", "E_No[1]", "E_No[2]", "E_No[3]"},
                                             {"D_No[0]", "D_No[1]", "D_No[2]", "D_No[3]"},
                                             {"G_No[0]", "G_No[1]", "G_No[2]", "G_No[3]"}};
    uint8_t* bytes[3] = {io.E_No, io.D_No, io.G_No};
    for (uint32_t k = 0; k < 3; ++k)
        for (uint32_t i = 0; i < 4; ++i) list->addVariable(this, kNames[k][i], kJxPropU8, &bytes[k][i], 0);
}

void aGame::failWith(const std::string& message) {
    // Set before the handler runs: if a handler returns instead of ending the program, the loader
    // stays in the failed step and loadShaderArchive() keeps returning false.
    mRno = kStepFailed;
    fail(message);
}

// Does at most one step a call and returns true once the settings are applied. A step that is
// still waiting leaves mRno as it is and is entered again on the next call.
bool aGame::loadShaderArchive() {
    switch (mRno) {
    case kStepCamera:
        if (sCamera* camera = sCamera::getInstance()) camera->mBGColor = 0xFF000000u;
        mRno = kStepArchive;
        mSubStep = 0;
        return false;
    case kStepArchive:
        loadArchive();
        return false;
    case kStepGameData:
        loadGameData();
        return false;
    case kStepSettings:
        applySettings();
        // applySettings() may return still waiting for the bridge, so the step it left behind
        // decides the result.
        return mRno >= kStepDone && mRno != kStepFailed;
    case kStepFailed:
        return false;
    default:
        return true;
    }
}

void aGame::loadArchive() {
    sResource* resources = sResource::getInstance();
    // Substep 0 makes the request once; later calls only poll the archive it returned.
    if (mSubStep == 0) {
        // A headless run loads it within this step, so the game starts at the same frame
        // whatever the machine's load; otherwise the loader thread takes it and frames go on.
        const uint32_t how =
            sArenaMain::hasFrameClock() ? sResource::kLoadNow : sResource::kLoadQueue;
        cResource* archive =
            resources ? resources->getResource(&rArchive::DTI, kArchivePath, how) : nullptr;
        if (!archive) {
            failWith("game archive \"" + sResource::openedFilePath(resources, &rArchive::DTI, kArchivePath) +
                     "\" is missing");
            return;
        }
        mpArchive = archive;
        mSubStep = 1;
        return;
    }
    if (mpArchive->isFailed()) {
        failWith("game archive \"" + sResource::openedFilePath(resources, &rArchive::DTI, kArchivePath) +
                 "\" does not load (missing or damaged)");
        return;
    }
    // While the archive is neither failed nor loaded, nothing changes and the next call looks
    // again.
    if (mpArchive->isLoaded()) {
        mRno = kStepGameData;
        mSubStep = 0;
    }
}

void aGame::loadGameData() {
    const sResource* resources = sResource::getInstance();
    const std::string root = resources ? resources->getNativePath() : ".";
    const std::string enginePath = root + "\\" + kGameDataPath;
    const std::string path = os::resolvePath(enginePath.c_str());
    mImage.clear();
    if (!os::readWholeFile(path.c_str(), kGameDataMaxBytes, &mImage)) {
        // Read at once, before another system call can replace the error of the failed read.
        const uint32_t error = os::getLastError();
        mImage.clear();
        if (error == os::kErrorNotEnoughMemory)
            failWith("game data file \"" + path + "\" is corrupt (larger than " +
                     std::to_string(kGameDataMaxBytes >> 20) + " MB)");
        else
            failWith("game data file \"" + path + "\" cannot be read (error " +
                     std::to_string(error) + ")");
        return;
    }
    std::vector<GameDataEntry> entries;
    // An empty string means the file is well formed; the loop below then relies on there being at
    // least kGameDataFileCount entries.
    const std::string problem = parseGameDataFile(mImage.data(), mImage.size(), &entries);
    if (!problem.empty()) {
        mImage.clear();
        failWith("game data file \"" + path + "\" is corrupt (" + problem + ")");
        return;
    }
    GameHostIo& io = mLogic->io();
    for (uint32_t i = 0; i < kGameDataFileCount; ++i) {
        // The table points straight into mImage, so the vector must not be resized or cleared
        // while the logic may read its files. An empty entry gets a null pointer with size 0.
        io.file_image_table[i] = entries[i].size ? mImage.data() + entries[i].offset : nullptr;
        io.file_size[i] = entries[i].size;
    }
    io.file_images_begin = mImage.data();
    io.file_images_end = mImage.data() + mImage.size();
    requestBanks();
    mRno = kStepSettings;
    mSubStep = 0;
}

// Requests the common, voice and music banks at once. A bank that does not load is not fatal: its
// pointer stays null, its path joins a single message on stderr, and loading goes on.
void aGame::requestBanks() {
    sResource* resources = sResource::getInstance();
    std::string missing;
    auto request = [&](JxDTI* type, const std::string& path) -> cResource* {
        cResource* r = resources ? resources->getResource(type, path.c_str(), sResource::kLoadNow)
                                 : nullptr;
        // A resource object can come back without its data; its reference is dropped here so that
        // the rest of the code sees just null or a loaded bank.
        if (r && !r->isLoaded()) {
            r->release();
            r = nullptr;
        }
        if (!r) missing += (missing.empty() ? "\"" : ", \"") + path + "\"";
        return r;
    };
    // Slot 0 is the common bank and the voice banks follow from slot 1, which is why the sound
    // pass is given mBanks + 1 as its voices.
    mBanks[0] = request(&rSoundRequest::DTI, default_sound::kCommonRequestPath);
    for (uint32_t c = 0; c < kVoiceBanks; ++c)
        mBanks[1 + c] = request(&rSoundRequest::DTI, default_sound::voiceRequestPath(c));
    mpMusic = request(&rSoundStreamRequest::DTI, default_sound::kMusicRequestPath);
    if (!missing.empty())
        std::fprintf(stderr, "arena: sound banks that do not load play nothing: %s\n",
                     missing.c_str());
    mSoundPass.setBanks(mBanks[0], mBanks + 1, mpMusic);
}

// Waits in two stages, first for a bridge to exist, then for its mIOReady flag. The settings are
// read only after that, in one go, and the step then becomes done.
void aGame::applySettings() {
    GameBridge* bridge = GameBridge::getCurrent();
    if (!bridge) return;
    // Guarded by the substep so that the units are started once, however many calls the wait for
    // the flag takes.
    if (mSubStep == 0) {
        bridge->mStartUnits = 1;
        bridge->setSoundList(&mLogic->io().sound);
        bridge->startUnits(&mLogic->io().play);
        mSubStep = 1;
    }
    if (!bridge->mIOReady) return;
    GameSettingsBytes& s = mLogic->io().settings;
    auto system = [&](uint32_t word) { return bridge->getSettingValue(GameBridge::kSystemWord, word); };
    auto game = [&](uint32_t word) { return bridge->getSettingValue(GameBridge::kGameWord, word); };
    s.cfg_coin_mode = byteOf(int32_t(
        coinModeOf(bridge->getSettingValue(GameBridge::kCoinCredit, 0), system(1), system(2))));
    const int32_t chute = system(3);
    // A chute setting of 1 is stored as 2; other values keep their low byte.
    s.cfg_chute = byteOf(chute == 1 ? 2 : chute);
    s.cfg_free_play = s.cfg_coin_mode == 10;
    s.cfg_coin_mode9 = s.cfg_coin_mode == 9;
    s.cfg_no_continue = system(13) == 0;
    s.cfg_attract_sound = byteOf(system(12));
    s.cfg_event_mode = byteOf(game(6));
    s.cfg_master_volume = byteOf(system(4));
    // Word 6 is left out because it went to cfg_event_mode above, so word 7 lands in slot 5.
    const uint32_t words[6] = {1, 2, 3, 4, 5, 7};
    for (uint32_t i = 0; i < 6; ++i) s.cfg_game_words[i] = byteOf(game(words[i]));

    bridge->mFreePlay = s.cfg_coin_mode == 10;
    bridge->mCoinMode9 = s.cfg_coin_mode == 9;
    const uint16_t entry = coinModeEntry(s.cfg_coin_mode);
    // For mode 13 the entry is 0x0301: 3 coins per credit and 1 credit per unit.
    bridge->mCoinsPerCredit = entry >> 8;
    bridge->mCreditsPerUnit = entry & 0xFF;
    mRno = kStepDone;
    mSubStep = 0;

    // The setting is a percentage scaled by 10^0.3, about 1.995, so 50 gives a factor of about
    // 0.998 and 100 about 1.995.
    mVolume[0] = float(int8_t(s.cfg_master_volume)) * std::pow(10.0f, 0.3f) * 0.01f;
    mVolume[1] = mVolume[2] = 1.0f;
    if (sSound* sound = sSound::getInstance()) {
        sound->setTotalMasterVolume(mVolume[0], 0);
        sound->setBgmMasterVolume(mVolume[1], 0);
        sound->setSeMasterVolume(mVolume[2], 0);
    }
}

void aGame::start() {
    GameHostIo& io = mLogic->io();
    io.pad_raw[0] = io.pad_raw[1] = PadRaw{};
    mLogic->boot();

    sResource* resources = sResource::getInstance();
    cResource* target =
        resources ? resources->getResource(&rRenderTargetTexture::DTI,
                                           cabinetHighResolution ? kTargetHd : kTargetSd,
                                           sResource::kLoadNow)
                  : nullptr;
    // Without a usable target the screen units are not made, but the logic is booted and the rest
    // of the start still happens.
    if (target && !target->isLoaded()) {
        target->release();
        target = nullptr;
    }
    sUnit* units = sUnit::getInstance();
    if (target && units) {
        auto* rtt = static_cast<rRenderTargetTexture*>(target);
        auto* screen = new uQR5;
        auto* plane = new uImagePlaneFilter;
        auto* correction = new uColorCorrectFilter;
        screen->setGameSource(&io.draw, mLogic->textures());
        screen->setRenderTarget(rtt);
        // From here the unit system holds the units; mpScreen is a plain pointer that
        // releaseShaderArchive() clears after killing them.
        units->addUnit(0, screen);
        setGameScreenFilterProperties(plane, correction, rtt);
        units->addUnit(0, plane);
        units->addUnit(0, correction);
        mpScreen = screen;
    }
    // Drops the reference taken by getResource() above, whether or not the units were made.
    if (target) target->release();
    for (HostPlaySide& side : io.play.side) {
        side.coins = side.coinEvent = side.creditsUsed = side.credits = 0;
    }
    mSoundPass.reset();
    for (HostSound& sound : io.sound.host_sound_list) sound = HostSound{};
}

// True while the program is paused, there is no bridge, the card client is not ready, or centre
// information is set. runGameFrame() uses the bridge without a null check and relies on this test
// having passed.
bool aGame::isFrameSkipped() const {
    const sMain* main = sMain::getInstance();
    if (main && main->isPaused()) return true;
    const GameBridge* bridge = GameBridge::getCurrent();
    return !bridge || !bridge->mCardClientReady || bridge->mCenterInformation != 0;
}

// Turns elapsed time into whole game frames and carries the rest over. Deltas of 0.98 run one
// frame each, leaving -0.02, then -0.04; deltas of 0.5 run a frame on every other call; a delta of
// 2 runs two.
uint32_t aGame::takeGameFrames() {
    const sMain* main = sMain::getInstance();
    mFrameCredit += main ? double(main->getDeltaTime()) : 1.0;
    // Rounded, so frames of a little less or more than a nominal frame each run one game frame.
    const double frames = std::floor(mFrameCredit + 0.5);
    mFrameCredit -= frames;
    return frames > 0.0 ? uint32_t(frames) : 0u;
}

void aGame::update() {
    // Returning before takeGameFrames() means skipped time earns no credit, so the game does not
    // race to catch up after a pause.
    if (isFrameSkipped()) return;
    for (uint32_t n = takeGameFrames(); n > 0; --n) runGameFrame();
}

void aGame::runGameFrame() {
    GameBridge* bridge = GameBridge::getCurrent();
    GameHostIo& io = mLogic->io();
    const sPad* pads = sPad::getInstance();
    for (uint32_t side = 0; side < 2; ++side) {
        PadRaw& pad = io.pad_raw[side];
        // Must come before the new word is stored, as the edges are taken from the two. With 0x0A
        // before and 0x0C now, pressed is 0x04 and released is 0x02.
        pad.previous = pad.held;
        pad.held = bridge->getPadWord(side);
        pad.pressed = pad.held & ~pad.previous;
        pad.released = pad.previous & ~pad.held;
        pad.changed = pads ? pads->mPad[side].mChg : 0;
        pad.repeat = pads ? pads->mPad[side].mRep : 0;
        GameBridge::CoinBlock& block = bridge->mCoin[side];
        HostPlaySide& play = io.play.side[side];
        play.coins = uint8_t((block.coins & 0xFF) + (block.serviceCoins & 0xFF));
        play.credits = uint8_t(block.credits & 0xFF);
        play.coinEvent = uint8_t(block.coinEvent & 0xFF);
        // Consumed here, so that a second game frame in the same update does not see the same coin
        // again.
        block.coinEvent = 0;
    }
    // The draw commands and sound requests of the last frame are cleared before the logic runs, so
    // what is found afterwards belongs to this frame.
    io.draw.draw_cmd_count = 0;
    for (SoundReq& req : io.sound.sound_req) req = SoundReq{};
    mLogic->main();
    // Prints only when tracing is on and the flow differs from the last one printed.
    if (io.trace_modes && !(io.flow_trace == mTraced)) traceFlow();
    for (uint32_t side = 0; side < 2; ++side) {
        // Charges the bridge with what the logic spent this frame; the count is then zeroed so it
        // is not charged again.
        bridge->useCredits(side, io.play.side[side].creditsUsed);
        io.play.side[side].creditsUsed = 0;
    }
    soundPass();
}

void aGame::traceFlow() {
    const FlowTrace& t = mLogic->io().flow_trace;
    mTraced = t;
    // The program's frame: the one the game area runs in, counted from 1 as the input script does.
    uint64_t frame = 0;
    const sMain* main = sMain::getInstance();
    // The frame count exists only in sArenaMain; under another main system the line shows frame 0.
    if (main && main->getDTI()->isKindOf(&sArenaMain::DTI))
        frame = static_cast<const sArenaMain*>(main)->getFrameCount() + 1;
    std::printf("arena: frame %llu flow %u.%u entry %u.%u bonus %u ending %u roll %u\n",
                static_cast<unsigned long long>(frame), t.G_No[0], t.G_No[1], t.entry_state[0],
                t.entry_state[1], t.bonus_stage, t.ending_number, t.roll_step);
    // Flushed so that the line shows up at once even when stdout goes to a file or a pipe.
    std::fflush(stdout);
}

void aGame::soundPass() {
    GameHostIo& io = mLogic->io();
    mSoundPass.run(io.sound, {io.settings.cfg_attract_sound, io.game_on});
    // Stored after the pass, so the logic can see the new music status in its next frame at the
    // earliest.
    io.host_music_status = mSoundPass.getMusicStatus();
}

// The order matters: playback stops before its banks are released, and the units are killed before
// the data image is freed.
void aGame::releaseShaderArchive() {
    if (sSound* sound = sSound::getInstance()) {
        sound->stopNow(nullptr, -1, -1, 0);
        sound->stopStreamNow(nullptr, -1, -1, 0);
    }
    for (cResource*& bank : mBanks) {
        if (bank) bank->release();
        bank = nullptr;
    }
    if (mpMusic) mpMusic->release();
    mpMusic = nullptr;
    // The pass was given plain pointers to these banks, so it must forget them once they are
    // released.
    mSoundPass.setBanks(nullptr, nullptr, nullptr);
    cArea::releaseShaderArchive();
    if (sUnit* units = sUnit::getInstance()) units->killAll();
    mpScreen = nullptr;
    mImage.clear();
    // clear() alone keeps the vector's capacity; this asks for the memory back.
    mImage.shrink_to_fit();
    // These pointers led into mImage and would dangle now that it is emptied.
    for (const uint8_t*& image : mLogic->io().file_image_table) image = nullptr;
    for (uint32_t& size : mLogic->io().file_size) size = 0;
}
