// The service-mode program's entry. The game starts it with the command line "test", which is
// ignored like any other argument that is not an option; an unknown option or a bad value is a
// usage error (exit code 2), a run directory that cannot be used an error (exit code 1).
//
// Options:
//   --headless        no display: a headless video back-end, no sound device, no frame pacing
//   --frames N        close the window after N frames (the records are not written then)
//   --video NAME      a video back-end by name (sdl, offscreen, dummy, null)
//   --run-dir DIR     directory of the platform's objects and of the records
//   --data DIR        directory of the language file and the test music (default: the build's
//                     data directory)
//   --language FILE   the language text file (default: DIR/TestModeLaungage/Laungage_jpn_sjis.txt)
//   --screenshot N:FILE   writes the back buffer of frame N (from 1) as PNG; repeatable
//   --pause MS        the settling pause at start (default 3000, 0 with --headless)
//   --input FILE      input script: the switches of both sides by frame (input_script.h; "test"
//                     is the test switch), played by the I/O boards
//
// In a window without an input script the keyboard plays the boards: arrows, Left Control
// (button 1), "1" (start), "9" (service) and F2 (the test switch).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "os/system/user_paths.h"
#include "platform/desktop/run_options.h"
#include "platform/desktop/scripted_board.h"
#include "platform/io/xio.h"
#include "servicemode/keyboard_board.h"
#include "servicemode/test_mode_program.h"

#ifndef JX_DEFAULT_DATA_DIR
#define JX_DEFAULT_DATA_DIR "data"
#endif

namespace {

void usage(std::FILE* out) {
    std::fputs(
        "usage: servicemode [--headless] [--frames N] [--video NAME] [--run-dir DIR]\n"
        "                   [--data DIR] [--language FILE] [--screenshot N:FILE]...\n"
        "                   [--pause MS] [--input FILE]\n",
        out);
}

struct Options {
    TestModeProgramSettings settings;
    std::string dataDirectory = JX_DEFAULT_DATA_DIR;
    int64_t pauseMs = -1;
    const char* inputFile = nullptr;
};

// False (after a message) for an unknown option or a bad value.
bool parseOptions(int argc, char** argv, Options* options) {
    TestModeProgramSettings& settings = options->settings;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* text = nullptr;
        auto value = [&](const char** out) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "servicemode: %s needs a value\n", a);
                return false;
            }
            *out = argv[++i];
            return true;
        };
        auto refuse = [&](const char* what) {
            std::fprintf(stderr, "servicemode: %s %s\n", a, what);
            return false;
        };
        uint64_t n = 0;
        if (std::strcmp(a, "--headless") == 0) {
            settings.headless = true;
        } else if (std::strcmp(a, "--frames") == 0) {
            if (!value(&text)) return false;
            if (!parseCountOption(text, 1, UINT64_MAX, &settings.frames))
                return refuse("takes a positive count");
        } else if (std::strcmp(a, "--video") == 0) {
            if (!value(&text)) return false;
            if (!isVideoBackendName(text)) return refuse(kVideoBackendsText);
            settings.video = text;
        } else if (std::strcmp(a, "--run-dir") == 0) {
            if (!value(&text)) return false;
            settings.runDirectory = text;
        } else if (std::strcmp(a, "--data") == 0) {
            if (!value(&text)) return false;
            options->dataDirectory = text;
        } else if (std::strcmp(a, "--language") == 0) {
            if (!value(&text)) return false;
            settings.languageFile = text;
        } else if (std::strcmp(a, "--pause") == 0) {
            if (!value(&text)) return false;
            if (!parseCountOption(text, 0, 600000, &n))
                return refuse("takes milliseconds from 0 to 600000");
            options->pauseMs = int64_t(n);
        } else if (std::strcmp(a, "--screenshot") == 0) {
            ScreenshotRequest shot;
            if (!value(&text)) return false;
            if (!parseScreenshotOption(text, &shot))
                return refuse("takes FRAME:FILE with a frame from 1");
            settings.screenshots.push_back(shot);
        } else if (std::strcmp(a, "--input") == 0) {
            if (!value(&options->inputFile)) return false;
        } else if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            usage(stdout);
            std::exit(0);
        } else if (a[0] == '-') {
            std::fprintf(stderr, "servicemode: unknown option \"%s\"\n", a);
            return false;
        }
    }
    return !refuseScreenshotPastFrames("servicemode", settings.screenshots, settings.frames);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, &options)) {
        usage(stderr);
        return 2;
    }
    TestModeProgramSettings& settings = options.settings;
    const std::string& dataDirectory = options.dataDirectory;
    const int64_t pauseMs = options.pauseMs;
    const char* inputFile = options.inputFile;
    {
        const std::string problem = prepareRunDirectory(settings.runDirectory.c_str());
        if (!problem.empty()) {
            std::fprintf(stderr, "servicemode: %s\n", problem.c_str());
            return 1;
        }
    }
    if (const UserPaths paths = userPaths(settings.runDirectory.c_str());
        !paths.configDirectory.empty())
        reportConfigProblems("servicemode", paths.configFile().c_str());
    if (settings.languageFile.empty())
        settings.languageFile = dataDirectory + "/TestModeLaungage/Laungage_jpn_sjis.txt";
    settings.musicDirectory = dataDirectory;
    settings.pauseMs = pauseMs >= 0 ? uint32_t(pauseMs) : settings.headless ? 0u : 3000u;
    if (settings.headless) settings.audioOutput = "null";
    std::unique_ptr<ScriptedBoard> board;
    if (inputFile) {
        InputScript script;
        std::string error;
        if (!script.load(inputFile, &error)) {
            std::fprintf(stderr, "servicemode: input script \"%s\": %s\n", inputFile,
                         error.c_str());
            return 2;
        }
        board = std::make_unique<ScriptedBoard>(std::move(script));
        xio_set_board_driver(board.get());
        settings.beforeFrame = [](void* user, uint64_t frame) {
            static_cast<ScriptedBoard*>(user)->advanceFrame(frame);
        };
        settings.beforeFrameUser = board.get();
    }
    std::unique_ptr<KeyboardBoard> keyboard;
    if (!inputFile && !settings.headless) {
        keyboard = std::make_unique<KeyboardBoard>();
        xio_set_board_driver(keyboard.get());
        settings.beforeFrame = [](void* user, uint64_t) {
            static_cast<KeyboardBoard*>(user)->sample();
        };
        settings.beforeFrameUser = keyboard.get();
    }
    int code = runTestModeProgram(settings);
    if (board || keyboard) xio_set_board_driver(nullptr);
    if (reportScreenshotsNotTaken("servicemode", settings.screenshots, getFrameCount())) code = 1;
    std::printf("servicemode: %llu frames, exit state %d\n",
                static_cast<unsigned long long>(getFrameCount()), getExitState());
    return code;
}
