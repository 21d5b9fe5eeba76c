// The service-mode program's entry. The game starts it with the command line "test", which is
// ignored like any other argument that is not an option below.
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
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/desktop/scripted_board.h"
#include "platform/io/xio.h"
#include "servicemode/keyboard_board.h"
#include "servicemode/test_mode_program.h"

#ifndef JX_DEFAULT_DATA_DIR
#define JX_DEFAULT_DATA_DIR "data"
#endif

namespace {

bool parseCount(const char* text, uint64_t limit, uint64_t* out) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(text, &end, 10);
    if (errno || end == text || *end || text[0] == '-' || text[0] == '+' || n > limit) return false;
    *out = n;
    return true;
}

void usage(std::FILE* out) {
    std::fputs(
        "usage: servicemode [--headless] [--frames N] [--video NAME] [--run-dir DIR]\n"
        "                   [--data DIR] [--language FILE] [--screenshot N:FILE]...\n"
        "                   [--pause MS] [--input FILE]\n",
        out);
}

}  // namespace

int main(int argc, char** argv) {
    TestModeProgramSettings settings;
    std::string dataDirectory = JX_DEFAULT_DATA_DIR;
    int64_t pauseMs = -1;
    const char* inputFile = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        auto value = [&](const char** out) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "servicemode: %s needs a value\n", a);
                return false;
            }
            *out = argv[++i];
            return true;
        };
        const char* text = nullptr;
        uint64_t n = 0;
        if (std::strcmp(a, "--headless") == 0) {
            settings.headless = true;
        } else if (std::strcmp(a, "--frames") == 0) {
            if (!value(&text)) return 2;
            if (!parseCount(text, UINT64_MAX, &n) || n == 0) {
                std::fprintf(stderr, "servicemode: --frames takes a positive count\n");
                return 2;
            }
            settings.frames = n;
        } else if (std::strcmp(a, "--video") == 0) {
            if (!value(&settings.video)) return 2;
        } else if (std::strcmp(a, "--run-dir") == 0) {
            if (!value(&text)) return 2;
            settings.runDirectory = text;
        } else if (std::strcmp(a, "--data") == 0) {
            if (!value(&text)) return 2;
            dataDirectory = text;
        } else if (std::strcmp(a, "--language") == 0) {
            if (!value(&text)) return 2;
            settings.languageFile = text;
        } else if (std::strcmp(a, "--pause") == 0) {
            if (!value(&text)) return 2;
            if (!parseCount(text, 600000, &n)) {
                std::fprintf(stderr, "servicemode: --pause takes milliseconds from 0 to 600000\n");
                return 2;
            }
            pauseMs = int64_t(n);
        } else if (std::strcmp(a, "--screenshot") == 0) {
            if (!value(&text)) return 2;
            const char* colon = std::strchr(text, ':');
            if (!colon || !colon[1] ||
                !parseCount(std::string(text, colon).c_str(), UINT64_MAX, &n) || n == 0) {
                std::fprintf(stderr,
                             "servicemode: --screenshot takes FRAME:FILE with a frame from 1\n");
                return 2;
            }
            settings.screenshots.emplace_back(n, colon + 1);
        } else if (std::strcmp(a, "--input") == 0) {
            if (!value(&inputFile)) return 2;
        } else if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            usage(stdout);
            return 0;
        } else if (a[0] == '-') {
            std::fprintf(stderr, "servicemode: unknown option %s\n", a);
            usage(stderr);
            return 2;
        }
    }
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
    const int code = runTestModeProgram(settings);
    if (board || keyboard) xio_set_board_driver(nullptr);
    std::printf("servicemode: %llu frames, exit state %d\n",
                static_cast<unsigned long long>(getFrameCount()), getExitState());
    return code;
}
