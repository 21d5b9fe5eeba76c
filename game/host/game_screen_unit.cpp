#include "game/host/game_screen_unit.h"

#include <cstring>
#include <vector>

#include "engine/render/camera_system.h"
#include "engine/render/draw_context.h"
#include "engine/render/primitive_system.h"
#include "engine/render/render_system.h"
#include "engine/render/render_target_texture.h"
#include "engine/render/texture.h"
#include "game/host/host_prim.h"

JX_DEFINE_CLASS(uQR5, cUnit, 0);

namespace {

constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
// Pixels are sampled at integer positions: moving a quad's corners half a pixel up and left keeps
// the pixels it covers and puts each pixel's sample on the middle of its texel at scale 1.
constexpr float kPixelCentre = 0.5f;

nDraw::Texture* makeTexture(uint32_t w, uint32_t h, uint32_t format, uint32_t usage,
                            const void* data) {
    return nDraw::Texture::init2D(w, h, 1, 1, format, usage, 0, nullptr, data);
}

// A command's texel coordinate (0-32767 over the texture) in texels of a texture `size` wide,
// rounded: the packer's scaling truncates, so truncating again would land a texel short and
// pull in the packed neighbour's last row or column.
int16_t texelOf(int32_t scaled, int32_t size) {
    return int16_t((scaled * size + GameScreenPacker::kTexelFull / 2) / GameScreenPacker::kTexelFull);
}

void releaseTexture(nDraw::Texture*& texture) {
    if (texture) texture->release();
    texture = nullptr;
}

}  // namespace

uQR5::uQR5() {
    mDrawMode = 1;
    setDrawView(1u << sCamera::kCommonView);
}

uQR5::~uQR5() {
    for (auto& bank : mpPages)
        for (nDraw::Texture*& page : bank) releaseTexture(page);
    releaseTexture(mpWhite);
    releaseTexture(mpSurface);
    setRenderTarget(nullptr);
}

void uQR5::setRenderTarget(rRenderTargetTexture* target) {
    if (target) target->addRef();
    if (mpTarget) mpTarget->release();
    mpTarget = target;
}

void uQR5::start() {
    mPacker.setCurrentBank(0);
    const std::vector<uint8_t> zero(size_t(GameScreenPacker::kPageSize) * GameScreenPacker::kPageSize * 2, 0);
    for (auto& bank : mpPages)
        for (nDraw::Texture*& page : bank)
            if (!page)
                page = makeTexture(GameScreenPacker::kPageSize, GameScreenPacker::kPageSize,
                                   kPageFormat, 0, zero.data());
    const std::vector<uint8_t> white(8 * 8 * 2, 0xFF);
    if (!mpWhite) mpWhite = makeTexture(8, 8, kPageFormat, 0, white.data());
    if (!mpSurface)
        mpSurface = makeTexture(kSurfaceWidth, kSurfaceHeight, kSurfaceFormat,
                                nDraw::Buffer::kUsageRenderTarget, nullptr);
}

uint16_t* uQR5::mapPage(uint32_t bank, uint32_t page) {
    nDraw::Texture* texture = getPage(bank, page);
    if (!texture) return nullptr;
    const nDraw::MappedSubresource mapped = texture->map(0, 0, nullptr);
    if (!mapped.pData || mapped.RowPitch != GameScreenPacker::kPageSize * 2) {
        if (mapped.pData) texture->unmap(0);
        return nullptr;
    }
    return static_cast<uint16_t*>(mapped.pData);
}

void uQR5::unmapPage(uint32_t bank, uint32_t page) {
    if (nDraw::Texture* texture = getPage(bank, page)) texture->unmap(0);
}

void uQR5::move() {
    const sRender* render = sRender::getInstance();
    const JxPoint size = render ? render->getScreenSize() : JxPoint{0, 0};
    mWidth = size.x;
    mHeight = size.y;
    static DrawCmdList sEmpty;
    mPacker.prepareFrame(mpList ? *mpList : sEmpty, mpTextures, this);
}

void uQR5::draw(cDraw* context) {
    if (!context || !mpTarget || !mpTarget->getTexture() || !mpSurface) return;
    cDraw& d = *context;
    d.pushState(false);
    d.pushTag(1, "QRS");
    drawSurface(d);
    drawLines(d);
    d.popTag();
    d.popState(false);
}

void uQR5::drawSurface(cDraw& d) {
    d.pushTag(1, "QrsSurface");
    d.setRenderTarget(mpSurface->getRenderTargetView(0), nullptr, 0);
    d.setViewport(0, 0, int32_t(kSurfaceWidth), int32_t(kSurfaceHeight));
    d.setScenePassWord(kSurfacePass, 0);
    const float clear[4] = {0, 0, 0, 0};
    d.clear(15, clear, 1.0f, 0);
    sPrimitive* primitives = sPrimitive::getInstance();
    if (primitives && sPrimitive::beginUnitDraw(&d, nullptr, 0, 1) == 0) {
        if (cPrim* batch = primitives->beginPrim(d, kSurfacePass, 0)) {
            const uint32_t key = kSurfacePass << 27;
            const uint32_t white = host_prim::textureHandle(*batch, mpWhite);
            auto rect = [&](float x, float y, float w, float h, uint32_t colour) {
                const host_prim::Corner c[4] = {{x, y, 0, 0},
                                                {x, y + h, 0, 8},
                                                {x + w, y, 8, 0},
                                                {x + w, y + h, 8, 8}};
                host_prim::addQuad(*batch, host_prim::kOpaque, white, c, colour, key);
            };
            rect(GameScreenPacker::kSurfaceX, GameScreenPacker::kSurfaceY, kGameWidth,
                 kGameHeight, kBlack);
            const GameScreenPacker::Bank& bank = mPacker.getBank(mPacker.getCurrentBank());
            const uint32_t count = mpList ? bank.commands : 0;
            for (uint32_t i = 0; i < count; ++i) {
                const DrawCmd& cmd = mpList->draw_cmd[bank.order[i]];
                nDraw::Texture* texture = nullptr;
                int16_t scale = 0;
                if (cmd.kind == kDrawCmdQuad || cmd.kind == kDrawCmdSprite) {
                    texture = getPage(mPacker.getCurrentBank(), cmd.work.page);
                    scale = int16_t(GameScreenPacker::kPageSize);
                } else if (cmd.kind == kDrawCmdFlat) {
                    texture = mpWhite;
                    scale = 8;
                } else {
                    continue;
                }
                host_prim::Corner c[4];
                for (uint32_t k = 0; k < 4; ++k)
                    c[k] = {float(cmd.work.sx[k]) - kPixelCentre, float(cmd.work.sy[k]) - kPixelCentre,
                            texelOf(cmd.work.tu[k], scale), texelOf(cmd.work.tv[k], scale)};
                host_prim::addQuad(*batch, host_prim::kAlpha,
                                   host_prim::textureHandle(*batch, texture), c, cmd.colour, key);
            }
            // The strips above and below the game screen.
            rect(64, 0, 384, 16, kBlack);
            rect(64, 240, 384, 16, kBlack);
        }
        sPrimitive::endUnitDraw(&d, nullptr, 0);
    }
    d.popTag();
}

JxRect uQR5::lineBand(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return JxRect{0, 0, 0, 0};
    const int32_t n = int32_t(outputLines(width));
    const int32_t top = (height - n) / 2;
    const int32_t left = width == 1280 ? (1280 - 960) / 2 : 0;
    const int32_t right = width == 1280 ? left + 960 : width;
    return JxRect{left, top, right, top + n};
}

void uQR5::drawLines(cDraw& d) {
    nDraw::Texture* target = mpTarget->getTexture();
    d.setRenderTarget(target->getRenderTargetView(0), nullptr, 0);
    d.setViewport(0, 0, int32_t(target->getWidth()), int32_t(target->getHeight()));
    d.setScenePassWord(kTargetPass, 0);
    const float clear[4] = {0, 0, 0, 0};
    const GameScreenPacker::Bank& bank = mPacker.getBank(mPacker.getCurrentBank());
    sPrimitive* primitives = sPrimitive::getInstance();
    const JxRect band = lineBand(mWidth, mHeight);
    const JxRect full = d.getViewport();
    const bool lines = mpList && bank.commands != 0 && primitives && band.right > band.left &&
                       band.bottom > band.top;
    // Lines that will cover their band opaquely leave only what lies around it to clear.
    const bool inside = band.left >= full.left && band.top >= full.top && band.right <= full.right &&
                        band.bottom <= full.bottom;
    if (!lines || !inside) {
        d.clear(15, clear, 1.0f, 0);
        if (!lines) return;
    } else {
        d.setViewport(band.left, band.top, band.right, band.bottom);
        d.clearBorders(15, clear, 1.0f, 0);
        d.setViewport(full.left, full.top, full.right, full.bottom);
    }
    if (sPrimitive::beginUnitDraw(&d, nullptr, 0, 1) != 0) {
        if (inside) d.clear(15, clear, 1.0f, 0);
        return;
    }
    if (cPrim* batch = primitives->beginPrim(d, kTargetPass, 0)) {
        const uint32_t n = outputLines(mWidth);
        const float top = float(band.top);
        const float left = float(band.left);
        const float right = float(band.right);
        const uint32_t surface = host_prim::textureHandle(*batch, mpSurface);
        for (uint32_t i = 0; i < n; ++i) {
            const float y = top + float(i) + 0.5f;
            const int16_t v = int16_t(GameScreenPacker::kSurfaceY + i * kGameHeight / n);
            host_prim::addLine(*batch, host_prim::kOpaque, surface, {left, y, 64, v},
                               {right, y, 448, v}, kWhite, kTargetPass << 27);
        }
    } else if (inside) {
        d.clear(15, clear, 1.0f, 0);
    }
    sPrimitive::endUnitDraw(&d, nullptr, 0);
}
