// The service-mode program's spine: start-up, the window and its back buffer, the frame loop and
// shut-down, and the exit handshake (leaving the main menu writes every record set and quits
// once they are all idle; closing the window quits at once without writing).
//
// Window thread (the program's main thread) only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "os/window/window.h"

class GdiSurface;

struct TestModeProgramSettings {
    bool headless = false;
    const char* video = nullptr;       // video back-end name (null: chosen)
    uint64_t frames = 0;               // quit (as a window close) after this many frames; 0: never
    uint32_t pauseMs = 3000;           // the settling pause after the screen mode is set
    uint32_t frameSleepMs = 16;        // sleep after each frame
    std::string runDirectory;          // platform objects and records (empty: defaults)
    std::string languageFile;          // the language text file
    std::string musicDirectory = ".";  // testBGM00.wav ... testBGM09.wav
    std::string audioOutput;           // audio engine output ("null" for none; empty: chosen)
    std::vector<std::string> fonts;    // font candidates (empty: IPA Gothic's usual places)
    // Frames (from 1) whose back buffer is written as PNG, with the file names.
    std::vector<std::pair<uint64_t, std::string>> screenshots;
    // Called before each frame's I/O update with the frame number (from 1); scripted input.
    void (*beforeFrame)(void* user, uint64_t frame) = nullptr;
    void* beforeFrameUser = nullptr;
};

// The main window's messages: the window layer's codes, and the window commands (wParam: the
// command, 104 the information box, 105 closing the window) as one message of the program's own.
enum : uint32_t {
    WM_DESTROY = os::kMsgDestroy,
    WM_PAINT = os::kMsgPaint,
    WM_QUIT = os::kMsgQuit,
    WM_COMMAND = os::kMsgUser,
};
enum : uint32_t { kCommandAbout = 104, kCommandClose = 105 };

// Exit states.
enum : int32_t { kExitRunning = 0, kExitSaving = 1, kExitSaving2 = 2, kExitFinished = 3 };

// Runs the program; answers the exit code (0 after a normal end, 1 when the window cannot be
// created or a screenshot cannot be written).
int runTestModeProgram(const TestModeProgramSettings& settings);

int32_t getExitState();
void setExitState(int32_t state);
uint64_t getFrameCount();

// 1 when the program should quit (the exit handshake); one framework step while running.
int32_t stepTestMode();
// Draws the framework while the exit state is 0.
void drawTestMode();
// 1 once every record set is idle; the first time, applies the loaded records.
int32_t isSettingDataReady();
void destroySettingData();
// Deletes the framework context (and its window tree); exit state 3.
void destroyTestModeFramework();

// The window: class registration is a no-op; creation gives a popup of the screen size.
bool registerMainWindowClass();
os::WindowHandle createMainWindow(bool show);
intptr_t mainWindowProc(void* user, const os::Message& message);
// The back buffer (null outside the frame loop).
GdiSurface* getBackBuffer();
// Writes the back buffer as PNG; false with a message.
bool writeBackBufferPng(const GdiSurface& surface, const std::string& path, std::string* error);
