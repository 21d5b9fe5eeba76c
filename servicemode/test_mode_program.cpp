/*
 * Starts video, the record library, board I/O, the network client, the window and the texts, then
 * runs a frame loop that reads the boards, steps the menu, draws into a memory surface and copies
 * that to the window. An exit state ties the steps together: stepTestMode moves it on as the main
 * menu ends and the records fall idle, and drawTestMode obeys it. Both ways out, the menu's exit
 * and a closed window, arrive at the loop as a quit message. Shut-down then takes things apart so
 * that users go before what they use.
 */
#include "servicemode/test_mode_program.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "os/gpu/gpu_device.h"
#include "os/gpu/gpu_png.h"
#include "os/time/clock.h"
#include "platform/io/rkv_io.h"
#include "platform/link/platform_link.h"
#include "servicemode/gdi_surface.h"
#include "servicemode/test_mode_audio.h"
#include "servicemode/test_mode_backends.h"
#include "servicemode/test_mode_data_hooks.h"
#include "servicemode/test_mode_language.h"
#include "servicemode/test_mode_main_form.h"
#include "servicemode/test_mode_texts.h"

namespace {

constexpr char kWindowTitle[] = "TestMode";

// Starts as finished, so stepTestMode and drawTestMode do nothing until the state is set to
// running.
int32_t gExitState = kExitFinished;
// Makes isSettingDataReady apply the loaded records once; destroySettingData clears it so that the
// next set is applied again.
int32_t gSettingDataApplied = 0;
uint64_t gFrame = 0;
// Borrowed, like gDevice: runTestModeProgram owns both objects and clears these pointers at
// shut-down.
GdiSurface* gBackBuffer = nullptr;
gpu::Device* gDevice = nullptr;

// Shows the back buffer in the window (the paint handler's block copy).
void presentBackBuffer() {
    if (!gDevice || !gBackBuffer) return;
    std::shared_ptr<gpu::Surface> back = gDevice->getBackBuffer();
    // The copy below does no clipping, so a surface of any other size is left untouched and
    // nothing is presented.
    if (!back || back->width() != uint32_t(gBackBuffer->width()) ||
        back->height() != uint32_t(gBackBuffer->height()))
        return;
    // Copied row by row because the device surface has its own pitch, while the source rows are
    // packed: at 640 pixels wide, each row copies 2560 bytes.
    for (int32_t y = 0; y < gBackBuffer->height(); ++y)
        std::memcpy(back->bits() + size_t(y) * back->pitch(),
                    gBackBuffer->pixels() + size_t(y) * gBackBuffer->width(),
                    size_t(gBackBuffer->width()) * 4);
    gDevice->present();
}

}  // namespace

int32_t getExitState() {
    return gExitState;
}
void setExitState(int32_t state) {
    gExitState = state;
}
uint64_t getFrameCount() {
    return gFrame;
}
GdiSurface* getBackBuffer() {
    return gBackBuffer;
}

// Answers 1 once per exit, because the state becomes finished in the same call. The call in which
// the menu ends still answers 0, even if the records are idle at once; the idle test begins with
// the next call.
int32_t stepTestMode() {
    switch (gExitState) {
        case kExitRunning:
            // Without a context this counts as still running, and no save is started.
            if (zq::ZQTestModeContext* context = getTestModeContext();
                context && context->step() != 0) {
                gExitState = kExitSaving;
                saveAllRecords();
            }
            return 0;
        case kExitSaving:
        case kExitSaving2:
            if (isRecordIoIdle()) {
                gExitState = kExitFinished;
                return 1;
            }
            return 0;
        default:
            return 0;
    }
}

void drawTestMode() {
    if (gExitState != kExitRunning) return;
    if (zq::ZQTestModeContext* context = getTestModeContext()) context->draw();
}

int32_t isSettingDataReady() {
    // Must come before the apply step, as the records may still be being read. Callers poll until
    // the answer is 1, and by then the values have been applied.
    if (!isRecordIoIdle()) return 0;
    if (!gSettingDataApplied) {
        applyLoadedSettingData();
        gSettingDataApplied = 1;
    }
    return 1;
}

void destroySettingData() {
    deleteSettingData();
    gSettingDataApplied = 0;
}

void destroyTestModeFramework() {
    destroyTestModeContext();
    gExitState = kExitFinished;
}

bool registerMainWindowClass() {
    return true;
}

// Closing runs as a chain: the close command destroys the window, WM_DESTROY posts the quit
// message, and the frame loop leaves on WM_QUIT with code 0.
intptr_t mainWindowProc(void*, const os::Message& message) {
    switch (message.code) {
        case WM_DESTROY:
            os::postQuitMessage(0);
            return 0;
        case WM_PAINT:
            presentBackBuffer();
            return 0;
        case WM_COMMAND:
            if (message.wParam == kCommandAbout) {
                os::messageBox(message.window, "Service mode", kWindowTitle, os::kMessageBoxOk);
            } else if (message.wParam == kCommandClose) {
                os::destroyWindow(message.window);
            }
            return 0;
        default:
            return os::defWindowProc(message);
    }
}

os::WindowHandle createMainWindow(bool show) {
    os::WindowDesc desc;
    desc.title = kWindowTitle;
    desc.width = screenWidth();
    desc.height = screenHeight();
    desc.style = os::kWindowPopup | os::kWindowSystemMenu;
    desc.proc = &mainWindowProc;
    const os::WindowHandle window = os::createWindow(desc);
    if (window && show) {
        os::showWindow(window, os::ShowCommand::Normal);
        os::raiseWindow(window);
    }
    return window;
}

bool writeBackBufferPng(const GdiSurface& surface, const std::string& path, std::string* error) {
    std::vector<gpu::Rgba8> rgba(size_t(surface.width()) * size_t(surface.height()));
    for (size_t i = 0; i < rgba.size(); ++i) {
        const uint32_t p = surface.pixels()[i];
        // Pixels hold red in bits 16-23, green in 8-15 and blue in 0-7: 0x00112233 gives 0x11,
        // 0x22, 0x33. The top byte is ignored and alpha set to 255, so the picture is opaque.
        rgba[i] = gpu::Rgba8{uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 255};
    }
    return gpu::writePng(path, uint32_t(surface.width()), uint32_t(surface.height()), rgba.data(),
                         uint32_t(surface.width()), error);
}

namespace {

// The texts: the language file asked for, else the other language file that ships, else the
// program's own English texts; the menus are never empty. What was refused and what is used
// instead is said once.
void loadServiceTexts(const TestModeProgramSettings& settings) {
    CTestModeLanguage& language = getTestModeLanguage();
    // A true answer from load() means only that loading has ended; success is judged afterwards
    // from the error text and the missing flag.
    auto tryFile = [&](const std::string& path) {
        language.restart(path);
        while (!language.load()) os::sleepMs(settings.headless ? 0 : 16);
        return language.error().empty() && !language.fileMissing();
    };
    const std::string asked =
        settings.languageFile.empty() ? std::string(CTestModeLanguage::kDefaultPath) : settings.languageFile;
    if (tryFile(asked)) return;
    std::string told = "servicemode: language file \"" + asked + "\" " +
                       (language.fileMissing() ? std::string("not found")
                                               : "refused: " + language.error());
    const std::string shipped[] = {settings.musicDirectory + "/TestModeLaungage/Laungage_jpn_sjis.txt",
                                   settings.musicDirectory + "/TestModeLaungage/Laungage_eng_sjis.txt"};
    for (const std::string& other : shipped) {
        // The file asked for has already failed, so it is neither tried nor reported twice.
        if (other == asked) continue;
        if (tryFile(other)) {
            std::fprintf(stderr, "%s; the texts of \"%s\" are used\n", told.c_str(), other.c_str());
            return;
        }
        told += "; \"" + other + "\" " +
                (language.fileMissing() ? std::string("not found") : "refused: " + language.error());
    }
    language.restart("");
    language.parse(serviceLanguageText(false));
    std::fprintf(stderr, "%s; the program's own English texts are used\n", told.c_str());
}

}  // namespace

int runTestModeProgram(const TestModeProgramSettings& settings) {
    if (!os::initVideo(settings.video, settings.headless)) {
        std::fprintf(stderr, "servicemode: no video back-end could be started\n");
        return 1;
    }
    TestModePlatformSetup platform;
    platform.runDirectory = settings.runDirectory;
    {
        // The screen mode, as the platform gives it; without the platform's service the large one.
        RkvLinkSettings link;
        link.runDirectory = settings.runDirectory;
        RkvPlatformLink probe(0, link);
        // Must precede the window, the memory surface and the device, which all take their size
        // from this flag. A resolution of 0 selects 640x480, any other value 1280x768.
        setLargeScreen(probe.isStatusBlockOpen() ? probe.getResolution() != 0 : true);
    }
    auto audio = std::make_unique<TestModeAudio>(settings.audioOutput);
    // Read before the menus can change the volume, and put back at shut-down.
    const uint32_t savedVolume = audio->getVolume();
    if (settings.pauseMs) os::sleepMs(settings.pauseMs);

    startRecordLibrary(platform);
    RkvIO_FastIO* io = createRkvIO("COM2", 0);
    if (io) io->open();
    platform.io = io;
    zq::setTestModeIO(io);
    startNetworkClient(platform);

    registerMainWindowClass();
    const os::WindowHandle window = createMainWindow(!settings.headless);
    if (!window) {
        std::fprintf(stderr, "servicemode: the window cannot be created\n");
        return 0;
    }

    loadServiceTexts(settings);

    // The wait lets the record reads finish, so applyTimeWindow runs after the loaded settings
    // have been applied.
    createSettingData();
    while (!isSettingDataReady()) os::sleepMs(settings.headless ? 1 : 16);
    applyTimeWindow();

    // Declared before the surface that keeps a pointer to it, so it is destroyed after that
    // surface.
    GdiFont font;
    if (!font.open(settings.fonts))
        std::fprintf(stderr, "servicemode: no font file found; texts are not drawn\n");
    GdiSurface backBuffer(screenWidth(), screenHeight());
    backBuffer.selectFont(&font);
    gBackBuffer = &backBuffer;
    std::unique_ptr<gpu::Device> device;
    // Headless runs have no device and present nothing, but drawing still reaches the memory
    // surface, so screenshots work.
    if (!os::isVideoHeadless()) {
        gpu::PresentParameters present;
        present.backBufferWidth = uint32_t(screenWidth());
        present.backBufferHeight = uint32_t(screenHeight());
        present.backBufferFormat = gpu::Format::X8R8G8B8;
        present.deviceWindow = window;
        device = gpu::Device::create(present, 0);
        if (device) device->setKeepFrontBuffer(false);
        gDevice = device.get();
    }

    // These five back-ends stay owned by this function; the context only borrows them.
    auto* text = new zq::ZQTestModeRenderText_WinAPI(window, &backBuffer);
    auto* sprite = new zq::ZQTestModeRenderSprite_WinAPI(window, &backBuffer);
    auto* input = new zq::ZQTestModeInput_WinAPI;
    auto* bgm = new zq::ZQTestModeBGM_WinAPI(audio.get(), settings.musicDirectory);
    auto* se = new zq::ZQTestModeSE_WinAPI(audio.get());
    gExitState = kExitRunning;
    zq::ZQTestModeContext* context = createTestModeFramework();
    context->setRenderText(text);
    context->setRenderSprite(sprite);
    context->setInput(input);
    context->setBGM(bgm);
    context->setSE(se);

    int exitCode = 0;
    bool failed = false;
    gFrame = 0;
    for (;;) {
        ++gFrame;
        if (settings.beforeFrame) settings.beforeFrame(settings.beforeFrameUser, gFrame);
        // Comes after the scripted input and before the step, so the menu sees this frame's
        // switches.
        if (io) io->update();
        if (stepTestMode() == 1) os::postQuitMessage(0);
        // Wipes the previous frame; while the records are being saved nothing is drawn over it, so
        // the screen is black.
        backBuffer.fillRect(0, 0, backBuffer.width(), backBuffer.height(), 0);
        drawTestMode();
        presentBackBuffer();
        for (const auto& [frame, path] : settings.screenshots) {
            std::string error;
            if (frame == gFrame && !writeBackBufferPng(backBuffer, path, &error)) {
                std::fprintf(stderr, "servicemode: screenshot \"%s\": %s\n", path.c_str(),
                             error.c_str());
                // A failed screenshot does not stop the run; it only turns the exit code into 1.
                failed = true;
            }
        }
        stepNetworkClient();
        // With frames set to 10, the close command is posted in frame 10, after its drawing and
        // screenshots.
        if (settings.frames && gFrame == settings.frames && os::isWindow(window))
            os::postMessage(window, WM_COMMAND, kCommandClose);
        bool quit = false;
        os::Message message;
        while (os::peekMessage(&message, true)) {
            if (message.code == WM_QUIT) {
                exitCode = int(message.wParam);
                quit = true;
                break;
            }
            os::dispatchMessage(message);
        }
        if (quit) break;
        if (!settings.headless) {
            os::sleepMs(settings.frameSleepMs);
        } else {
            // Headless frames take no time of their own: one ends when the record reads and
            // writes it started are done, so scripted input meets the same screens anywhere.
            while (!isRecordIoIdle()) os::sleepMs(1);
        }
    }

    // Shut-down.
    destroyTestModeFramework();
    destroySettingData();
    // Needs the audio object, which is released further down.
    audio->setVolume(savedVolume);
    // Deleted only after the context that used them, and before the surface and the audio object
    // they point to.
    delete text;
    delete sprite;
    delete input;
    delete bgm;
    delete se;
    gDevice = nullptr;
    device.reset();
    gBackBuffer = nullptr;
    // Withdrawn before the release below, so the button input is not left with a dead object.
    zq::setTestModeIO(nullptr);
    if (io) {
        io->close();
        io->release();
    }
    stopNetworkClient();
    stopRecordLibrary();
    audio.reset();
    // A closed window is already gone here; after the menu's exit item it still exists.
    if (os::isWindow(window)) os::destroyWindow(window);
    os::quitVideo();
    return failed ? 1 : exitCode;
}
