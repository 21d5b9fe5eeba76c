#include "game/host/game_screen_unit.h"

#include <cstring>
#include <utility>
#include <vector>

#include "engine/render/camera_system.h"
#include "engine/render/draw_context.h"
#include "engine/render/primitive_system.h"
#include "engine/render/render_system.h"
#include "engine/render/render_target_texture.h"
#include "engine/render/texture.h"
#include "engine/render/texture_resource.h"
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

// Page quads name their texel coordinates in half texels.
constexpr int32_t kPageUnits = 2;
static_assert(int32_t(GameScreenPacker::kPageSize) * kPageUnits <= 32767);

// A page as a texture resource whose size is kPageUnits times its texels.
class PageTexelView final : public rTexture {
public:
    explicit PageTexelView(nDraw::Texture* page) {
        if (page && page->tryAddRef()) setTexture(page);
        setLogicalSize(GameScreenPacker::kPageSize * kPageUnits,
                       GameScreenPacker::kPageSize * kPageUnits, 1);
    }
};

// One band of a quad along an axis: screen edges p0 < p1 and the texel coordinates there.
struct TexelBand {
    float p0, p1;
    int16_t t0, t1;
};

// The bands of an axis running from screen a to b with texel coordinates ta to tb. Drawn
// larger than its texels, the axis keeps the quad's own mapping between the middles of its first
// and last texels, and the pixels beyond them read those texels' middles: a pixel sampled
// nearer the edge would be filtered with the texel past it. Answers the band count (1 or 3).
uint32_t texelBands(float a, float b, int16_t ta, int16_t tb, TexelBand out[3]) {
    if (b < a) {
        std::swap(a, b);
        std::swap(ta, tb);
    }
    const int32_t span = tb > ta ? tb - ta : ta - tb;
    const float texels = float(span) / float(kPageUnits);
    if (span == 0 || b - a <= texels) {
        out[0] = {a, b, ta, tb};
        return 1;
    }
    const int16_t half = int16_t(tb > ta ? kPageUnits / 2 : -kPageUnits / 2);
    const int16_t first = int16_t(ta + half), last = int16_t(tb - half);
    const float inset = (b - a) * 0.5f / texels;
    out[0] = {a, a + inset, first, first};
    out[1] = {a + inset, b - inset, first, last};
    out[2] = {b - inset, b, last, last};
    return 3;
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
    for (auto& bank : mpPageViews)
        for (rTexture*& view : bank) {
            delete view;
            view = nullptr;
        }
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
    // Pages start as zeros, as every new texture does.
    for (uint32_t b = 0; b < GameScreenPacker::kBanks; ++b)
        for (uint32_t p = 0; p < GameScreenPacker::kPagesPerBank; ++p) {
            nDraw::Texture*& page = mpPages[b][p];
            if (!page)
                page = makeTexture(GameScreenPacker::kPageSize, GameScreenPacker::kPageSize,
                                   kPageFormat, 0, nullptr);
            if (page && !mpPageViews[b][p]) mpPageViews[b][p] = new PageTexelView(page);
        }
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

// The page surface's content label: every write through a map gives it a new one.
uint64_t uQR5::pageContent(uint32_t bank, uint32_t page) {
    nDraw::Texture* texture = getPage(bank, page);
    const gpu::Texture2D* device = texture ? texture->getDeviceTexture().tex2D.get() : nullptr;
    const gpu::Surface* level = device ? device->level(0) : nullptr;
    return level ? level->label() : 0;
}

void uQR5::move() {
    const sRender* render = sRender::getInstance();
    const JxPoint size = render ? render->getScreenSize() : JxPoint{0, 0};
    mWidth = size.x;
    mHeight = size.y;
    static DrawCmdList sEmpty;
    // The bank follows the command-memory half the frame records into: a frame kept in flight,
    // recorded again into the same half, refills the bank of the recording it replaces, never
    // the one the rendering thread may still be playing.
    if (render) mPacker.setCurrentBank(render->getCurrentHalf() ^ 1);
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
                if (cmd.kind == kDrawCmdQuad || cmd.kind == kDrawCmdSprite) {
                    addPageQuad(*batch, cmd, key);
                } else if (cmd.kind == kDrawCmdFlat) {
                    host_prim::Corner c[4];
                    for (uint32_t k = 0; k < 4; ++k)
                        c[k] = {float(cmd.work.sx[k]) - kPixelCentre, float(cmd.work.sy[k]) - kPixelCentre,
                                texelOf(cmd.work.tu[k], 8), texelOf(cmd.work.tv[k], 8)};
                    host_prim::addQuad(*batch, host_prim::kAlpha, white, c, cmd.colour, key);
                }
            }
            // The strips above and below the game screen.
            rect(64, 0, 384, 16, kBlack);
            rect(64, 240, 384, 16, kBlack);
        }
        sPrimitive::endUnitDraw(&d, nullptr, 0);
    }
    d.popTag();
}

void uQR5::addPageQuad(cPrim& batch, const DrawCmd& cmd, uint32_t key) {
    const uint32_t bankIndex = mPacker.getCurrentBank();
    rTexture* view = cmd.work.page < GameScreenPacker::kPagesPerBank
                         ? mpPageViews[bankIndex][cmd.work.page]
                         : nullptr;
    const uint32_t texture = host_prim::textureHandle(batch, view);
    host_prim::Corner c[4];
    for (uint32_t k = 0; k < 4; ++k)
        c[k] = {float(cmd.work.sx[k]) - kPixelCentre, float(cmd.work.sy[k]) - kPixelCentre,
                int16_t(texelOf(cmd.work.tu[k], GameScreenPacker::kPageSize) * kPageUnits),
                int16_t(texelOf(cmd.work.tv[k], GameScreenPacker::kPageSize) * kPageUnits)};
    if (cmd.kind != kDrawCmdSprite) {
        host_prim::addQuad(batch, host_prim::kAlpha, texture, c, cmd.colour, key);
        return;
    }
    // Sprites: corner 0 and 3 opposite, 1 below 0, 2 beside it.
    TexelBand across[3], down[3];
    const uint32_t nx = texelBands(c[0].x, c[3].x, c[0].u, c[3].u, across);
    const uint32_t ny = texelBands(c[0].y, c[3].y, c[0].v, c[3].v, down);
    for (uint32_t j = 0; j < ny; ++j) {
        const TexelBand& r = down[j];
        if (!(r.p1 > r.p0)) continue;
        for (uint32_t i = 0; i < nx; ++i) {
            const TexelBand& q = across[i];
            if (!(q.p1 > q.p0)) continue;
            const host_prim::Corner piece[4] = {{q.p0, r.p0, q.t0, r.t0},
                                                {q.p0, r.p1, q.t0, r.t1},
                                                {q.p1, r.p0, q.t1, r.t0},
                                                {q.p1, r.p1, q.t1, r.t1}};
            if (!host_prim::addQuad(batch, host_prim::kAlpha, texture, piece, cmd.colour, key)) return;
        }
    }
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
            // Line texture coordinates count in 1/4096 of the surface.
            const int32_t row = GameScreenPacker::kSurfaceY + int32_t(i * kGameHeight / n);
            const int16_t v = int16_t(row * 4096 / int32_t(kSurfaceHeight));
            const int16_t u0 = int16_t(GameScreenPacker::kSurfaceX * 4096 / int32_t(kSurfaceWidth));
            const int16_t u1 = int16_t((GameScreenPacker::kSurfaceX + int32_t(kGameWidth)) * 4096 /
                                       int32_t(kSurfaceWidth));
            host_prim::addLine(*batch, host_prim::kOpaque, surface, {left, y, u0, v},
                               {right, y, u1, v}, kWhite, kTargetPass << 27);
        }
    } else if (inside) {
        d.clear(15, clear, 1.0f, 0);
    }
    sPrimitive::endUnitDraw(&d, nullptr, 0);
}
