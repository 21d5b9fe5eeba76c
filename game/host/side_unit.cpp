/*
 * Loads a left and a right picture for each table entry and draws the two current ones beside the
 * game picture. start fills mTextures, move reads the screen size and switches drawing on or off
 * by its width, and draw places the quads from that size.
 */
#include "game/host/side_unit.h"

#include "engine/framework/resource_system.h"
#include "engine/render/camera_system.h"
#include "engine/render/primitive_system.h"
#include "engine/render/render_system.h"
#include "engine/render/texture_resource.h"
#include "game/host/host_play.h"
#include "game/host/host_prim.h"

JX_DEFINE_CLASS(uSide, cUnit, 0);

uSide::uSide() {
    mDrawMode = 1;
    setDrawView(1u << sCamera::kOverlayView);
}

uSide::~uSide() {
    for (rTexture*& texture : mTextures) {
        if (texture) texture->release();
        texture = nullptr;
    }
}

void uSide::start() {
    sResource* resources = sResource::getInstance();
    for (uint32_t entry = 0; entry < kSidePanelEntries; ++entry)
        for (uint32_t side = 0; side < 2; ++side) {
            rTexture*& slot = mTextures[2 * entry + side];
            // A filled slot is skipped, so a second start neither reloads a picture nor loses the
            // reference the destructor releases.
            if (slot || !resources) continue;
            cResource* r = resources->getResource(
                &rTexture::DTI, sidePanelPictureName(entry, side).c_str(), sResource::kLoadNow);
            // A resource that came back unloaded is given up here, so a filled slot holds a
            // picture that was loaded.
            if (r && !r->isLoaded()) {
                r->release();
                r = nullptr;
            }
            slot = static_cast<rTexture*>(r);
        }
}

void uSide::move() {
    const sRender* render = sRender::getInstance();
    const JxPoint size = render ? render->getScreenSize() : JxPoint{0, 0};
    mScreenWidth = size.x;
    mScreenHeight = size.y;
    setDrawFlag(mScreenWidth == kLayoutWidth);
}

uint32_t uSide::entryOf(uint32_t side) {
    if (!mpPlay) return 0;
    uint8_t& chosen = mpPlay->side[side].chosen;
    // Written through the reference: a chosen byte of 200 becomes 20 in the play block itself, for
    // its other readers too.
    if (chosen >= kSidePanelEntries) chosen = kSidePanelEntries - 1;
    return chosen;
}

void uSide::draw(cDraw* context) {
    rTexture* pictures[2];
    for (uint32_t side = 0; side < 2; ++side) {
        pictures[side] = getTexture(entryOf(side), side);
        if (!pictures[side]) return;
    }
    sPrimitive* primitives = sPrimitive::getInstance();
    cPrim* batch = context && primitives ? primitives->beginPrim(*context, kPanelPass, 0) : nullptr;
    if (!batch) return;
    // Pixels sample at integer positions: corners half a pixel up and left of the pixels' edges
    // put each pixel's sample on the middle of its own texel.
    const float top = float((mScreenHeight - kPanelHeight) / 2) - 0.5f;
    const float bottom = top + float(kPanelHeight);
    // On a 1280 x 768 screen, top is (768 - 720) / 2 - 0.5 = 23.5, bottom is 743.5, and the right
    // band starts at 1280 - 160 - 0.5 = 1119.5.
    const float lefts[2] = {-0.5f, float(mScreenWidth - kPanelWidth) - 0.5f};
    constexpr int16_t kW = kPanelWidth, kH = kPanelHeight;
    for (uint32_t side = 0; side < 2; ++side) {
        const float x0 = lefts[side], x1 = x0 + float(kPanelWidth);
        const host_prim::Corner corners[4] = {
            {x0, top, 0, 0}, {x0, bottom, 0, kH}, {x1, top, kW, 0}, {x1, bottom, kW, kH}};
        host_prim::addQuad(*batch, host_prim::kOpaque,
                           host_prim::textureHandle(*batch, pictures[side]), corners, 0xFFFFFFFFu,
                           kPanelPass << 27);
    }
}
