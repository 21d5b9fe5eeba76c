// The game program's entry: probes the platform for the cabinet's resolution, builds the
// application object, sets up the engine's memory, opens the window and runs the message loop
// while the game thread runs the frames. When the operator ended the run with the test switch it
// then runs the service-mode program, reports its end to the platform and starts the game again,
// which reads the settings records anew, as the cabinet does when it boots into the game. Frames
// count on across the runs (the frame limit, the input script and the screenshots).
//
// Options (besides them only the engine's switches "-multidisplay" or "/multidisplay" and
// "-openautomate" with the rest of the line; anything else is a usage error, exit code 2):
//   --headless        no display: a headless video back-end and a virtual clock that moves one
//                     frame per frame, so frames never wait on real time
//   --frames N        run N frames, then quit (exit code 0)
//   --hold            with --frames: do not quit after the last frame but keep the window showing
//                     it, running no further frame, until the window is closed
//   --data DIR        the data set's directory (default: the build's data directory); one that
//                     holds no usable data set ends the program with a message (exit code 1)
//   --video NAME      a video back-end by name (sdl, offscreen, dummy, null)
//   --run-dir DIR     directory of the single-instance lock and of the user's files (config.ini,
//                     records, registry); default: the lock in the runtime directory and the
//                     files in the XDG configuration and data directories
//   --input FILE      input script: switches and coins of both sides by frame (input_script.h)
//   --screenshot N:FILE   writes the frame presented at frame N (from 1) as PNG; repeatable
//   --frame-hash N    prints a hash of the presented frame at every Nth frame ("arena: frame F
//                     hash H"), for comparing runs
//   --draw-read-frames   with --headless: only the frames a screenshot or a frame hash reads
//                     are drawn; the others run their logic and record their drawing as ever
//                     but are not played back, for long runs that follow the game's flow
//   --service-program PATH   absolute path of the service-mode program run after the test
//                     switch (default: "servicemode" beside the program, else the build tree's)
//   --pause MS        the settling pauses at start and after the service program (default
//                     3000, 0 with --headless)
//   --trace-modes     prints where the game's flow stands whenever it changes: "arena: frame F
//                     flow G0.G1 entry S0.S1 bonus K ending E roll R" (the game task's routine
//                     and game mode, both sides' entry states, the running bonus stage's kind,
//                     the ending number and the staff roll's step; game_area.h)
//   --autoplay PLAYER feeds player 1 or 2, while a fight runs, from the computer opponent
//                     controller at its highest level
//   --profile FILE    writes the timing of every frame to FILE as CSV (frame_profile.h), for
//                     benchmarks; a file that cannot be written ends the program (exit code 1)
//   --viewer NAME     starts in the viewer area with the scene NAME (viewer_scenes.h) instead of
//                     the game: no game area, no platform bridge, no card overlay, no side
//                     panels; "--viewer list" prints the scenes and exits 0, an unknown name is a
//                     usage error that lists them; not with --autoplay or --trace-modes
//   --region          with --viewer: opens a second window beside the main one, an external
//                     display region of the renderer, that shows the viewer's screen too
//
// config.ini, section [Records]: Maker, GameId and PassPhrase of the operator's settings records.
// Its problems are told once at start (config_check.h).
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/allocator.h"
#include "engine/core/jx_registry.h"
#include "engine/core/jx_string.h"
#include "engine/framework/app.h"
#include "game/host/data_check.h"
#include "game/host/engine_memory.h"
#include "game/host/game_main_system.h"
#include "game/host/keldar_system.h"
#include "game/host/service_run.h"
#include "game/host/viewer_area.h"
#include "game/host/viewer_scenes.h"
#include "game/logic/runtime/runtime_logic.h"
#include "os/system/user_paths.h"
#include "platform/desktop/desktop_board.h"
#include "platform/desktop/run_options.h"
#include "platform/network/tarvo_api.h"
#include "platform/network/tarvo_client.h"
#include "os/file/file.h"
#include "os/system/command_line.h"
#include "os/system/single_instance.h"
#include "os/time/clock.h"
#include "os/window/window.h"

namespace {

struct Options {
    bool headless = false;
    uint64_t frames = 0;
    bool hold = false;
    const char* dataDirectory = nullptr;
    const char* video = nullptr;
    const char* runDirectory = nullptr;
    const char* input = nullptr;
    const char* serviceProgram = nullptr;
    int64_t pauseMs = -1;
    uint64_t frameHashInterval = 0;
    const char* profile = nullptr;
    uint8_t autoplay = 0;
    bool traceModes = false;
    bool drawReadFrames = false;
    const char* viewer = nullptr;
    bool region = false;
    std::vector<ScreenshotRequest> screenshots;
};

// The engine's own switches (app.h, benchmark_system.h).
bool isEngineSwitch(const char* a) {
    return strcasecmp(a, "-multidisplay") == 0 || strcasecmp(a, "/multidisplay") == 0;
}

void usage(std::FILE* out) {
    std::fputs(
        "usage: arena [--headless] [--frames N] [--data DIR] [--video NAME] [--run-dir DIR]\n"
        "             [--input FILE] [--screenshot N:FILE]... [--service-program PATH]\n"
        "             [--pause MS] [--frame-hash N] [--hold] [--profile FILE]\n"
        "             [--autoplay PLAYER] [--trace-modes] [--draw-read-frames]\n"
        "             [--viewer NAME|list [--region]]\n",
        out);
}

// False (after a message) for a malformed option.
bool parseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        auto value = [&](const char** out) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "arena: %s needs a value\n", a);
                return false;
            }
            *out = argv[++i];
            return true;
        };
        // A positive count into `out`.
        auto count = [&](uint64_t* out) {
            const char* text = nullptr;
            if (!value(&text)) return false;
            if (!parseCountOption(text, 1, UINT64_MAX, out)) {
                std::fprintf(stderr, "arena: %s takes a positive count\n", a);
                return false;
            }
            return true;
        };
        if (std::strcmp(a, "--headless") == 0) {
            options->headless = true;
        } else if (std::strcmp(a, "--frames") == 0) {
            if (!count(&options->frames)) return false;
        } else if (std::strcmp(a, "--frame-hash") == 0) {
            if (!count(&options->frameHashInterval)) return false;
        } else if (std::strcmp(a, "--trace-modes") == 0) {
            options->traceModes = true;
        } else if (std::strcmp(a, "--draw-read-frames") == 0) {
            options->drawReadFrames = true;
        } else if (std::strcmp(a, "--hold") == 0) {
            options->hold = true;
        } else if (std::strcmp(a, "--data") == 0) {
            if (!value(&options->dataDirectory)) return false;
        } else if (std::strcmp(a, "--video") == 0) {
            if (!value(&options->video)) return false;
            if (!isVideoBackendName(options->video)) {
                std::fprintf(stderr, "arena: --video %s\n", kVideoBackendsText);
                return false;
            }
        } else if (std::strcmp(a, "--run-dir") == 0) {
            if (!value(&options->runDirectory)) return false;
        } else if (std::strcmp(a, "--input") == 0) {
            if (!value(&options->input)) return false;
        } else if (std::strcmp(a, "--profile") == 0) {
            if (!value(&options->profile)) return false;
        } else if (std::strcmp(a, "--viewer") == 0) {
            if (!value(&options->viewer)) return false;
            if (std::strcmp(options->viewer, "list") == 0) {
                std::fputs(viewer_scenes::listText().c_str(), stdout);
                std::exit(0);
            }
            if (!viewer_scenes::find(options->viewer)) {
                std::fprintf(stderr, "arena: no viewer scene \"%s\"; the scenes are:\n%s", options->viewer,
                             viewer_scenes::listText().c_str());
                return false;
            }
        } else if (std::strcmp(a, "--region") == 0) {
            options->region = true;
        } else if (std::strcmp(a, "--service-program") == 0) {
            if (!value(&options->serviceProgram)) return false;
            if (options->serviceProgram[0] != '/') {
                std::fprintf(stderr, "arena: --service-program takes an absolute path\n");
                return false;
            }
        } else if (std::strcmp(a, "--pause") == 0) {
            const char* text = nullptr;
            uint64_t ms = 0;
            if (!value(&text)) return false;
            if (!parseCountOption(text, 0, 600000, &ms)) {
                std::fprintf(stderr, "arena: --pause takes milliseconds from 0 to 600000\n");
                return false;
            }
            options->pauseMs = int64_t(ms);
        } else if (std::strcmp(a, "--autoplay") == 0) {
            uint64_t side = 0;
            const char* text = nullptr;
            if (!value(&text)) return false;
            if (!parseCountOption(text, 1, 2, &side)) {
                std::fprintf(stderr, "arena: --autoplay takes the player 1 or 2\n");
                return false;
            }
            options->autoplay = uint8_t(side);
        } else if (std::strcmp(a, "--screenshot") == 0) {
            const char* text = nullptr;
            if (!value(&text)) return false;
            ScreenshotRequest shot;
            if (!parseScreenshotOption(text, &shot)) {
                std::fprintf(stderr, "arena: --screenshot takes FRAME:FILE with a frame from 1\n");
                return false;
            }
            options->screenshots.push_back(shot);
        } else if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            usage(stdout);
            std::exit(0);
        } else if (strncasecmp(a, "-openautomate", 13) == 0) {
            break;  // the engine takes the rest of the line
        } else if (!isEngineSwitch(a)) {
            std::fprintf(stderr, "arena: unknown option \"%s\"\n", a);
            return false;
        }
    }
    if (options->viewer && (options->autoplay || options->traceModes)) {
        std::fprintf(stderr, "arena: --viewer shows no game: not with --%s\n",
                     options->autoplay ? "autoplay" : "trace-modes");
        return false;
    }
    if (options->region && !options->viewer) {
        std::fprintf(stderr, "arena: --region needs --viewer\n");
        return false;
    }
    if (options->drawReadFrames && !options->headless) {
        std::fprintf(stderr, "arena: --draw-read-frames needs --headless\n");
        return false;
    }
    return !refuseScreenshotPastFrames("arena", options->screenshots, options->frames);
}

#ifndef JX_DEFAULT_DATA_DIR
#define JX_DEFAULT_DATA_DIR "data"
#endif
#ifndef JX_BUILD_SERVICE_PROGRAM
#define JX_BUILD_SERVICE_PROGRAM ""
#endif

// The first frame's time on the virtual clock: 10 s, so no counter reading is 0.
constexpr uint64_t kVirtualClockStart = 100'000'000;

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, &options)) {
        usage(stderr);
        return 2;
    }
    os::setCommandLine(argc, argv);

    // A directory given for the data set must hold one; the default one is only warned about.
    const char* dataDirectory = options.dataDirectory ? options.dataDirectory : JX_DEFAULT_DATA_DIR;
    std::vector<std::string> dataDamage;
    const std::string dataProblem = checkDataDirectory(dataDirectory, &dataDamage);
    // Damage the game runs on is told once here, with what is used instead; the run goes on.
    for (const std::string& line : dataDamage)
        std::fprintf(stderr, "arena: warning: %s\n", line.c_str());
    if (!dataProblem.empty()) {
        if (options.dataDirectory) {
            std::fprintf(stderr, "arena: %s\n", dataProblem.c_str());
            return 1;
        }
        std::fprintf(stderr, "arena: warning: %s\n", dataProblem.c_str());
    }

    const uint32_t pauseMs = options.pauseMs >= 0 ? uint32_t(options.pauseMs)
                             : options.headless ? 0u : 3000u;
    RkvLinkSettings link;
    if (options.runDirectory) link.runDirectory = options.runDirectory;

    // The user's settings file: never the working directory.
    // A run directory is private: the single-instance lock in it refuses any other.
    {
        const std::string problem = prepareRunDirectory(options.runDirectory);
        if (!problem.empty()) {
            std::fprintf(stderr, "arena: %s\n", problem.c_str());
            return 1;
        }
    }
    // One copy per run directory for the whole program: the game, the service-mode program it
    // runs and the game started again after it. (The application's own guard goes with each run
    // of the game.) A later copy asks the running game to show its window and gives up.
    os::SingleInstance programGuard;
    if (programGuard.acquire("arena", options.runDirectory) ==
        os::SingleInstance::Result::AlreadyRunning) {
        if (!os::SingleInstance::requestRestore(sSkeletonMain::DTI.getName(), options.runDirectory))
            std::fprintf(stderr, "arena: already running in this run directory\n");
        return 1;
    }
    const UserPaths paths = userPaths(options.runDirectory);
    if (paths.configDirectory.empty() || !getRegistry().setPath(paths.configFile().c_str())) {
        std::fprintf(stderr,
                     "arena: no directory for the user's settings (set HOME, XDG_CONFIG_HOME or "
                     "--run-dir)\n");
        return 1;
    }
    reportConfigProblems("arena", paths.configFile().c_str());

    // The cabinet's resolution as the platform gives it; a desktop without the platform's
    // service keeps the high resolution. The viewer asks nothing of the platform: it shows the
    // high resolution.
    if (options.viewer) {
        cabinetHighResolution = 1;
    } else {
        RkvPlatformLink probe(0, link);
        platformResolution = probe.getResolution();
        // The status block is created by whichever side opens it first: only the service's pipe
        // shows that the platform is there.
        cabinetHighResolution = probe.isPipeOpen() ? int32_t(platformResolution != 0) : 1;
    }
    entryPause(pauseMs);

    // The platform bridge's peers: the platform service, the records under the user's data
    // directory, the card network service and card reader in the run directory, the board.
    sKeldar::Setup bridge;
    bridge.link = link;
    bridge.records.driveRoot = paths.recordDirectory();
    {
        JxRegistry& registry = getRegistry();
        bridge.records.maker = registry.getString("Records", "Maker", bridge.records.maker.c_str()).c_str();
        bridge.records.gameId =
            registry.getString("Records", "GameId", bridge.records.gameId.c_str()).c_str();
        bridge.records.passPhrase =
            registry.getString("Records", "PassPhrase", bridge.records.passPhrase.c_str()).c_str();
    }
    if (options.runDirectory) bridge.io.cardPipe.runDirectory = options.runDirectory;
    bridge.waitForWorkers = options.headless;
    if (!options.viewer) {
        sKeldar::setSetup(bridge);
        TarvoSettings network;
        if (options.runDirectory) network.runDirectory = options.runDirectory;
        tarvoConfigure(network);
        if (!options.input) installDesktopBoardIfNone(paths.configFile().c_str());
    }

    sSkeletonMain::Settings settings;
    settings.dataDirectory = dataDirectory;
    settings.headless = options.headless;
    settings.screenshots = options.screenshots;
    settings.frameHashInterval = options.frameHashInterval;
    settings.drawReadFramesOnly = options.drawReadFrames;
    settings.viewer = options.viewer != nullptr;
    aViewer::setStartScene(options.viewer ? viewer_scenes::find(options.viewer) : nullptr);
    if (options.profile) {
        // Emptied now: the runs of the game (before and after service mode) append to it.
        std::FILE* profile = std::fopen(options.profile, "w");
        if (!profile || std::fclose(profile) != 0) {
            std::fprintf(stderr, "arena: the profile \"%s\" cannot be written\n", options.profile);
            return 1;
        }
        settings.profilePath = options.profile;
    }
    if (options.input) {
        std::string error;
        if (!settings.script.load(options.input, &error)) {
            std::fprintf(stderr, "arena: %s\n", error.c_str());
            return 1;
        }
    }
    sSkeletonMain::setSettings(settings);
    aViewer::setInputScript(settings.script);
    // Headless frames repeat exactly: the status line's timings would not, so it starts hidden.
    aViewer::setOverlayShown(!options.headless);
    aViewer::setRegionShown(options.region);
    // The game area runs the game's own logic.
    if (options.autoplay || options.traceModes) {
        GameLogic::setFactory([player = options.autoplay, trace = options.traceModes] {
            std::unique_ptr<GameLogic> logic = RuntimeGameLogic::create();
            logic->io().autoplay_player = player;
            logic->io().trace_modes = trace;
            return logic;
        });
    } else {
        GameLogic::setFactory(&RuntimeGameLogic::create);
    }

    std::unique_ptr<os::VirtualClock> clock;
    if (options.headless) {
        clock = std::make_unique<os::VirtualClock>(kVirtualClockStart);
        os::setClock(clock.get());
        sArenaMain::setFrameClock(clock.get());
    }
    sArenaMain::setFrameLimit(options.frames, options.hold);

    sApp::HostOptions host;
    host.videoBackend = options.video;
    host.headless = options.headless;
    host.runDirectory = options.runDirectory;
    sApp::setHostOptions(host);

    ServiceRunSettings service;
    service.program = findServiceProgram(options.serviceProgram ? options.serviceProgram : "",
                                         currentProgramPath(), JX_BUILD_SERVICE_PROGRAM);
    service.pauseMs = pauseMs;
    service.link = link;
    // The service-mode program runs as the game does: headless or on the same video, the same
    // data set and pauses.
    if (options.headless) service.arguments.push_back("--headless");
    for (const auto& [name, value] : {std::pair{"--video", options.video},
                                      std::pair{"--data", options.dataDirectory}})
        if (value) service.arguments.insert(service.arguments.end(), {name, value});
    if (options.pauseMs >= 0) service.arguments.insert(service.arguments.end(),
                                                       {"--pause", std::to_string(pauseMs)});

    int exitCode = 1;
    std::string videoName;
    for (;;) {
        serviceModeRequested = 0;
        bool ran = false;
        {
            sApp app;
            if (!setupAllocatorCategories())
                std::fprintf(stderr, "arena: engine memory set-up failed\n");
            sApp::WindowOptions windowOptions;
            windowOptions.systemMenu = true;
            windowOptions.minimizeMode = 0;
            windowOptions.closeMode = 0;
            if (app.init("Arena", "JX FRAMEWORK", &sSkeletonMain::DTI, nullptr,
                         os::getCommandLine(), 0, windowOptions)) {
                exitCode = app.messageLoop();
                ran = !app.hasMainSystemFailed();
                if (!ran) exitCode = 1;
                videoName = os::getVideoBackendName();
            } else {
                exitCode = 1;
            }
        }
        const uint64_t framesRun = sArenaMain::getLastFrameCount();
        if (!ran || !serviceModeRequested || (options.frames && framesRun >= options.frames))
            break;
        // Headless, nobody is at the switches: the service-mode program plays on from the input
        // script where the game left it and runs at most the frames the game had left.
        ServiceRunSettings thisRun = service;
        HeadlessServiceInput serviceInput;
        if (options.headless) {
            if (options.frames)
                thisRun.arguments.insert(thisRun.arguments.end(),
                                         {"--frames", std::to_string(options.frames - framesRun)});
            if (options.input) {
                std::string error;
                if (!serviceInput.write(settings.script.after(framesRun).text(), &error))
                    std::fprintf(stderr, "arena: the service-mode program gets no input: %s\n",
                                 error.c_str());
                else
                    thisRun.arguments.insert(thisRun.arguments.end(),
                                             {"--input", serviceInput.path()});
            }
        }
        // Without a program the service run is reported to the platform all the same.
        const bool serviceRan = runServiceMode(thisRun);
        if (service.program.empty()) {
            std::fprintf(stderr, "arena: no service-mode program: \"servicemode\" is neither "
                         "beside this program nor at \"%s\" (--service-program names one); "
                         "the game goes on\n", JX_BUILD_SERVICE_PROGRAM);
        } else if (!serviceRan) {
            std::fprintf(stderr, "arena: the service-mode program \"%s\" could not be started; "
                         "the game goes on\n", service.program.c_str());
        }
        // The game starts again after the service program, with the records it saved.
        sArenaMain::setFrameBase(framesRun);
    }
    sArenaMain::setFrameClock(nullptr);
    os::setClock(nullptr);
    os::quitSdl();
    const uint64_t framesRun = sArenaMain::getLastFrameCount();
    if (sSkeletonMain::getScreenshotFailures() ||
        reportScreenshotsNotTaken("arena", options.screenshots, framesRun))
        exitCode = 1;
    if (!videoName.empty())
        std::printf("arena: %s video, %llu frames\n", videoName.c_str(),
                    static_cast<unsigned long long>(framesRun));
    return exitCode;
}
