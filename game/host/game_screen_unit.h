// uQR5: the game screen unit. Once a frame, in the move phase, it takes the game's draw
// commands, packs their texels into a bank of 16-bit texture pages and sorts them by depth
// (GameScreenPacker). In the draw phase it draws them as textured quads into a 512 x 256
// surface that holds the 384 x 224 game screen at (64, 16), then draws the surface onto the
// screen-sized render target one output line at a time: 224 rows as 672 lines of a 960-pixel
// band on a 1280 x 768 screen, or 448 full-width lines on 640 x 480. An image-plane filter
// shows the render target on the screen.
//
// Game thread (unit phases); the textures it owns are made in start and released by the
// destructor.
#pragma once

#include <cstdint>

#include "engine/core/property_values.h"
#include "engine/framework/unit.h"
#include "game/host/game_screen_pack.h"

class cPrim;
class rRenderTargetTexture;
class rTexture;
namespace nDraw {
class Texture;
}

class uQR5 : public cUnit, private GameScreenPacker::PageSink {
    JX_DECLARE_CLASS(uQR5)
public:
    static constexpr uint32_t kSurfaceWidth = 512;
    static constexpr uint32_t kSurfaceHeight = 256;
    static constexpr uint32_t kGameWidth = 384;
    static constexpr uint32_t kGameHeight = 224;
    static constexpr uint32_t kPageFormat = 29;     // 16-bit colour, 1-bit alpha
    static constexpr uint32_t kSurfaceFormat = 39;  // 32-bit colour with alpha
    // Scene passes of the two steps: the surface, then the render target.
    static constexpr uint32_t kSurfacePass = 0;
    static constexpr uint32_t kTargetPass = 1;

    uQR5();
    ~uQR5() override;

    // The list the unit draws and the texture store its commands refer to (the game's).
    void setGameSource(DrawCmdList* list, const GameTextureSource* textures) {
        mpList = list;
        mpTextures = textures;
    }
    // Keeps a reference to the render target (null allowed), releasing the one held before.
    void setRenderTarget(rRenderTargetTexture* target);
    rRenderTargetTexture* getRenderTarget() const { return mpTarget; }

    // Makes the 32 pages, the white texture and the surface.
    void start() override;
    void move() override;
    void draw(cDraw* context) override;

    const GameScreenPacker& getPacker() const { return mPacker; }
    int32_t getBackBufferWidth() const { return mWidth; }
    int32_t getBackBufferHeight() const { return mHeight; }
    nDraw::Texture* getSurface() const { return mpSurface; }
    nDraw::Texture* getPage(uint32_t bank, uint32_t page) const {
        return bank < 2 && page < 16 ? mpPages[bank][page] : nullptr;
    }

    // Output lines of the scaled picture for a back buffer: 672 at 1280 wide, else 448.
    static uint32_t outputLines(int32_t width) { return width == 1280 ? 672 : 448; }
    // The pixels the lines cover on a back buffer of that size (left, top, right, bottom;
    // empty for an empty size).
    static JxRect lineBand(int32_t width, int32_t height);

private:
    uint16_t* mapPage(uint32_t bank, uint32_t page) override;
    void unmapPage(uint32_t bank, uint32_t page) override;
    uint64_t pageContent(uint32_t bank, uint32_t page) override;
    void drawSurface(cDraw& context);
    // A command's quad from its page; sprites drawn larger than their texels are split so that
    // their outer pixels sample their own edge texels, not what lies beyond them on the page.
    void addPageQuad(cPrim& batch, const DrawCmd& cmd, uint32_t key);
    void drawLines(cDraw& context);

    rRenderTargetTexture* mpTarget = nullptr;
    nDraw::Texture* mpPages[2][16] = {};
    // The pages as texture resources of twice their size in texels, so that quads name their
    // texel coordinates in half texels.
    rTexture* mpPageViews[2][16] = {};
    nDraw::Texture* mpWhite = nullptr;
    nDraw::Texture* mpSurface = nullptr;
    GameScreenPacker mPacker;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    DrawCmdList* mpList = nullptr;
    const GameTextureSource* mpTextures = nullptr;
};
