// The service mode's back-ends of the framework callbacks: text and shapes drawn into the back
// buffer (normalised coordinates to pixels of the back buffer: (w/2 + x·w/2, h/2 + y·h/2),
// truncated; colours to truncated 8-bit components; alpha and character sizes unused), the
// buttons from the I/O object's switch words, music and beeps through the program's sound output.
//
// Window thread only.
#pragma once

#include <cstdint>
#include <string>

#include "os/window/window.h"
#include "servicemode/zq_callback.h"

class GdiSurface;
class IRkvIO;
class TestModeAudio;

namespace zq {

// Pixel of a normalised coordinate on an axis of `size` pixels.
int32_t pixelOf(float v, int32_t size);

class ZQTestModeRenderText_WinAPI final : public ZQTestModeRenderText {
public:
    // Draws into the window's surface `dc`.
    ZQTestModeRenderText_WinAPI(os::WindowHandle, GdiSurface* dc) : mDc(dc) {}
    void update(int32_t) override {}
    // Nothing for an empty text; alignment 0 at the left edge, 1 centred between the edges,
    // 2 ending at the right edge.
    int32_t execute(const ZQTestModeTextRequest* request) override;

private:
    GdiSurface* mDc;
};

class ZQTestModeRenderSprite_WinAPI final : public ZQTestModeRenderSprite {
public:
    // Draws into the window's surface `dc`.
    ZQTestModeRenderSprite_WinAPI(os::WindowHandle, GdiSurface* dc) : mDc(dc) {}
    void update(int32_t) override {}
    // Kinds 4 line, 5 point, 6 filled ellipse, -1 filled rectangle; others draw nothing.
    int32_t execute(const ZQTestModeSpriteRequest* request) override;

private:
    GdiSurface* mDc;
};

// The buttons of the I/O object installed with setTestModeIO.
class ZQTestModeInput_WinAPI final : public ZQTestModeInput {
public:
    // Lever up 0x01; down and service 0x02; left 0x84; right 0x48; button 1 0x50; start 0x20;
    // the test switch of either I/O node 0x150. 0 without an I/O object or while it is not ready.
    uint32_t readRaw() override;
};

// The I/O object the input back-end reads (null: none).
void setTestModeIO(IRkvIO* io);
IRkvIO* getTestModeIO();

// Music: tracks "testBGM00.wav" to "testBGM09.wav" in the music directory; a missing file gives
// one default beep per play command. Volumes set the output volume (0..1 each to
// trunc(v·65535) / 100 · 90).
class ZQTestModeBGM_WinAPI final : public ZQTestModeBGM {
public:
    explicit ZQTestModeBGM_WinAPI(TestModeAudio* audio = nullptr, std::string directory = ".")
        : mAudio(audio), mDirectory(std::move(directory)) {}
    void update(int32_t) override {}
    int32_t execute(const ZQTestModeBGMRequest* request) override;

    // The output volume word of two volumes.
    static uint32_t volumeWord(float a, float b);
    std::string trackPath(int32_t track) const;

private:
    TestModeAudio* mAudio;
    std::string mDirectory;
};

// Effects 0-4: the default, hand, question, exclamation and asterisk beeps.
class ZQTestModeSE_WinAPI final : public ZQTestModeSE {
public:
    explicit ZQTestModeSE_WinAPI(TestModeAudio* audio = nullptr) : mAudio(audio) {}
    void update(int32_t) override {}
    int32_t execute(const ZQTestModeSERequest* request) override;

private:
    TestModeAudio* mAudio;
};

}  // namespace zq
