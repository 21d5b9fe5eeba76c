/*
 * Carries out the test mode's text, sprite, music and sound effect requests on a drawing surface
 * and the audio object, and folds the cabinet's switches into one button word. Drawing requests
 * use coordinates from -1 to 1, which are scaled to the surface's current size. The execute
 * methods return 0 whether or not they did anything, so callers cannot detect a failure from the
 * result.
 */
#include "servicemode/test_mode_backends.h"

#include <algorithm>
#include <cstdio>

#include "platform/io/rkv_io.h"
#include "servicemode/gdi_surface.h"
#include "servicemode/test_mode_audio.h"

namespace zq {
namespace {

// Borrowed pointer: nothing here deletes it, so its owner must set it to null before destroying
// the object.
IRkvIO* gIO = nullptr;

}  // namespace

int32_t pixelOf(float v, int32_t size) {
    // With size 640, -1 gives 0, 0 gives 320 and 1 gives 640, one past the last pixel. The clamp
    // keeps far-off values within the integer conversion's range.
    const double p = size / 2.0 + double(std::clamp(v, -1e4f, 1e4f)) * size / 2.0;
    return int32_t(p);
}

int32_t ZQTestModeRenderText_WinAPI::execute(const ZQTestModeTextRequest* r) {
    if (!mDc || !r || !r->text || !r->text[0]) return 0;
    const int32_t w = mDc->width(), h = mDc->height();
    const int32_t xLeft = pixelOf(r->left, w), xRight = pixelOf(r->right, w);
    const int32_t y = pixelOf(r->top, h);
    const int32_t width = mDc->textWidth(r->text);
    int32_t x = xLeft;
    if (r->alignment == 1) {
        // Centres on the middle of the box: edges 0 and 640 with text 100 wide give x = 270.
        // Alignments other than 1 and 2 stay at the left edge.
        x = (xLeft + xRight) / 2 - width / 2;
    } else if (r->alignment == 2) {
        x = xRight - width;
    }
    mDc->textOut(x, y, r->text, rgbOf(r->red, r->green, r->blue));
    return 0;
}

int32_t ZQTestModeRenderSprite_WinAPI::execute(const ZQTestModeSpriteRequest* r) {
    if (!mDc || !r) return 0;
    const int32_t w = mDc->width(), h = mDc->height();
    const int32_t x1 = pixelOf(r->x1, w), y1 = pixelOf(r->y1, h);
    const int32_t x2 = pixelOf(r->x2, w), y2 = pixelOf(r->y2, h);
    const uint32_t rgb = rgbOf(r->red, r->green, r->blue);
    switch (r->kind) {
        case kSpriteLine:
            mDc->line(x1, y1, x2, y2, rgb);
            break;
        case kSpritePoint:
            mDc->setPixel(x1, y1, rgb);
            break;
        case kSpriteEllipse:
            mDc->ellipse(x1, y1, x2, y2, rgb);
            break;
        case kSpriteRect:
            mDc->fillRect(x1, y1, x2, y2, rgb);
            break;
        default:
            break;
    }
    return 0;
}

void setTestModeIO(IRkvIO* io) {
    gIO = io;
}
IRkvIO* getTestModeIO() {
    return gIO;
}

uint32_t ZQTestModeInput_WinAPI::readRaw() {
    IRkvIO* io = gIO;
    if (!io || io->getStatus() != 1) return 0;
    static const struct {
        uint32_t jvs, buttons;
    } kMap[] = {{0x2000, 0x01}, {0x1000, 0x02}, {0x0800, 0x84}, {0x0400, 0x48},
                {0x0200, 0x50}, {0x8000, 0x20}, {0x4000, 0x02}};
    uint32_t word = 0;
    for (int player = 0; player < 4; ++player) {
        const uint32_t switches = uint32_t(io->getSwitches(player));
        // One switch may set two bits (0x0800 gives 0x84), and all four players are merged, so the
        // word does not tell who pressed.
        for (const auto& m : kMap)
            if (switches & m.jvs) word |= m.buttons;
    }
    if ((io->getTestSwitch(0) & 0xFF) || (io->getTestSwitch(1) & 0xFF)) word |= 0x150;
    return word;
}

uint32_t ZQTestModeBGM_WinAPI::volumeWord(float a, float b) {
    auto level = [](float v) {
        uint32_t n = uint32_t(int64_t(double(std::clamp(v, 0.0f, 1.0f)) * 65535.0)) & 0xFFFF;
        // Dividing first drops the remainder: full level 65535 becomes 655 * 90 = 58950, and
        // anything below 100 becomes silence.
        if (n) n = n / 100 * 90;
        return n;
    };
    return level(a) << 16 | level(b);
}

std::string ZQTestModeBGM_WinAPI::trackPath(int32_t track) const {
    char name[32];
    // The clamp keeps the number to two digits, so track 7 gives testBGM07.wav.
    std::snprintf(name, sizeof name, "testBGM%02d.wav", std::clamp(track, 0, 99));
    return mDirectory + "/" + name;
}

int32_t ZQTestModeBGM_WinAPI::execute(const ZQTestModeBGMRequest* r) {
    if (!r || !mAudio) return 0;
    switch (r->command) {
        case kBgmPlay:
            mAudio->setVolume(volumeWord(r->volumeA, r->volumeB));
            // The range test comes first, since trackPath would otherwise clamp a bad number to a
            // valid name.
            if (r->track < 0 || r->track > 9 || !mAudio->playLoop(trackPath(r->track)))
                mAudio->beep(TestModeAudio::kBeepDefault);
            break;
        case kBgmStop:
            mAudio->stop();
            break;
        case kBgmSetVolume:
            mAudio->setVolume(volumeWord(r->volumeA, r->volumeB));
            break;
        default:
            break;
    }
    return 0;
}

int32_t ZQTestModeSE_WinAPI::execute(const ZQTestModeSERequest* r) {
    if (!r || !mAudio || r->command != kSePlay) return 0;
    mAudio->beep(r->effect >= 0 && r->effect <= 4 ? r->effect : TestModeAudio::kBeepDefault);
    return 0;
}

}  // namespace zq
