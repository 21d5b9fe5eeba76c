// sSkeletonMain: the game program's main system. It creates the engine systems the game uses,
// runs the game area (or, told so, the viewer area) as the first area and drives every system each frame in a fixed order:
// the input systems, the platform bridge and the area system (which runs one game frame)
// before the unit system moves the game screen unit, then the render system records and
// presents. On shutdown it deletes the systems in its own order and tears the allocators down.
//
// The platform bridge ("sKeldar") is created by class name when its type is registered; without
// it an input-script bridge stands in. The scene system
// keeps the scene units. The screen filters are units like the others: the camera system's
// viewports draw them, once a frame each, into the scene they draw.
//
// Headless runs (sArenaMain's settings) add the harness: an input script that plays the I/O
// boards (or feeds the stand-in bridge) frame by frame, PNG screenshots of the presented frame
// at chosen frames and hashes of it every so many frames.
//
// Built, updated and destroyed on the game thread; the static settings are made by the entry
// before the game thread starts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/framework/tool_system.h"
#include "game/host/arena_main_system.h"
#include "platform/desktop/input_script.h"

class sArea;
class sCamera;
class sEffect;
class sGpuParticle;
class sKeyboard;
class sMouse;
class sPad;
class sPrimitive;
class sRender;
class sResource;
class sShader2;
class sSound;
class sUnit;
class cSystem;
class ScriptBridge;
class ScriptedBoard;
class HostDrawBackendScope;
class FrameProfileLog;

// A new system of the registered class `name`; null when no such class is registered, it is
// no system or it creates nothing.
cSystem* newSystemByName(const char* name);

// The render system's creation flags for the game: vertical sync in a window, none headless.
// Either way each frame is played at its own present, so the picture a frame presents holds the
// input read in that same frame; a rendering thread that plays a frame while the next one is
// made would put one more frame between a press and its picture.
uint32_t gameRenderFlags(bool headless);

// The tool slot's system: no work of its own.
class sSkeletonTool : public sTool {
    JX_DECLARE_CLASS(sSkeletonTool)
public:
    sSkeletonTool() = default;
};

class sSkeletonMain : public sArenaMain {
    JX_DECLARE_CLASS(sSkeletonMain)
public:
    // What the entry decides before the main system exists.
    struct Settings {
        std::string dataDirectory;  // the resource root
        bool headless = false;      // no rendering thread, no audio device
        InputScript script;
        // Frame numbers (from 1) with the PNG file each one's presented frame goes to.
        std::vector<std::pair<uint64_t, std::string>> screenshots;
        // Every this many frames, a hash of the presented frame on stdout (0: none).
        uint64_t frameHashInterval = 0;
        // Headless: only the frames a screenshot or a hash reads are played back on the device;
        // the others are recorded and presented undrawn (the logic runs the same).
        bool drawReadFramesOnly = false;
        // A file the frames' timings are appended to (frame_profile.h); empty for none.
        std::string profilePath;
        // Start in the viewer area (viewer_area.h) instead of the game area: no platform bridge
        // (so no card overlay and no side panels) and no stand-in for it.
        bool viewer = false;
    };
    static void setSettings(const Settings& settings);

    sSkeletonMain();
    ~sSkeletonMain() override;

    void registerProperties(JxPropertyList* list) override;
    void clearAll() override;
    void update() override;
    void addMenuItems(JxPropertyList* list) override;
    void shiftOrigin(const JxVector3& offset, uint32_t word) override;

    // Screenshots that could not be written (each reported on stderr).
    static uint32_t getScreenshotFailures();
    // The timing of the frames (as --profile writes it); in the viewer kept without a profile
    // file for its status line. Null without either.
    const FrameProfileLog* getFrameProfile() const { return mProfile.get(); }

    sResource* mpResource = nullptr;
    sUnit* mpUnit = nullptr;
    sRender* mpRender = nullptr;
    sCamera* mpCamera = nullptr;
    sShader2* mpShader2 = nullptr;
    sSkeletonTool* mpTool = nullptr;
    sPad* mpPad = nullptr;
    sMouse* mpMouse = nullptr;
    sKeyboard* mpKeyboard = nullptr;
    cSystem* mpKeldar = nullptr;
    cSystem* mpScene = nullptr;
    // The collision system: the viewer's static world (the game itself runs without one).
    cSystem* mpCollision = nullptr;
    cSystem* mpShadow = nullptr;
    sEffect* mpEffect = nullptr;
    sGpuParticle* mpGpuParticle = nullptr;
    sArea* mpArea = nullptr;
    sSound* mpSound = nullptr;
    sPrimitive* mpPrimitive = nullptr;

private:
    void takeScreenshots();
    void printFrameHash();
    // Whether a screenshot or a hash reads the frame presented at `frame` (from 1).
    static bool isFrameRead(uint64_t frame);

    std::unique_ptr<ScriptBridge> mBridge;
    std::unique_ptr<ScriptedBoard> mBoard;
    bool mStepSound = false;
    uint64_t mAudioFrames = 0;  // output frames rendered by the game thread
    std::unique_ptr<HostDrawBackendScope> mDrawBackend;
    std::unique_ptr<FrameProfileLog> mProfile;
    std::string mProfilePath;
    bool mProfileChecked = false;
    bool mDrawFrame = true;  // the frame being recorded is played back
};
