// uKeldar: the card overlay. Over the game screen it shows what the card network and the
// platform have to say: the client's status icon, the network information line, one panel per
// side with the card step, the question asked and the holder's name, record and points, the
// points change after a match, a centre message for network errors and the platform's
// countdown. It holds no logic: it reads the bridge's snapshot (CardOverlaySource) and turns
// it into textured rectangles, cells of the pictures of card_overlay_table.h.
//
// The names are the only text rendered at run time: each side's name is drawn into a 320 x 20
// picture with OverlayFont when it changes. Without a font file the overlay shows no names (one
// warning on stderr).
//
// Game thread (unit move and draw phases).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/framework/unit.h"
#include "game/host/card_overlay_source.h"

class OverlayFont;
class rTexture;
namespace nDraw {
class Texture;
}

// One rectangle of the overlay, in screen pixels, with its texels.
struct OverlayQuad {
    enum Source : uint8_t { kSystem, kCount, kName0, kName1, kBox };
    Source source;
    int16_t cell;  // the system texture's cell, -1 for others
    float x0, y0, x1, y1;
    float u0, v0, u1, v1;
    uint32_t colour;  // 0xAARRGGBB
};

class uKeldar : public cUnit {
    JX_DECLARE_CLASS(uKeldar)
public:
    static constexpr int32_t kNameWidth = 320;
    static constexpr int32_t kNameHeight = 20;
    static constexpr int32_t kNameBytes = 32;
    static constexpr uint32_t kPass = 22;
    static constexpr uint32_t kWhite = 0xFFFFFFFFu;
    static constexpr uint32_t kBlack = 0xFF000000u;
    static constexpr uint32_t kHighlight = 0xFFFFA500u;
    static constexpr uint32_t kDarkBox = 0xA0000000u;

    uKeldar();
    ~uKeldar() override;

    // The font files tried in order when the next overlay starts (OverlayFont::defaultPaths
    // until set).
    static void setFontPaths(const std::vector<std::string>& paths);
    // The bridge's snapshot (null: nothing to show).
    void setSource(const CardOverlaySource* source) { mpSource = source; }

    void registerProperties(JxPropertyList* list) override;
    // Loads the three pictures, makes the name pictures, opens the font.
    void start() override;
    // Renders a side's name again when it changed.
    void move() override;
    void draw(cDraw* context) override;

    // The frame's rectangles for a w x h screen, in drawing order.
    void layout(const CardOverlayInfo& info, int32_t w, int32_t h, std::vector<OverlayQuad>& out);
    // Renders `name` into side's picture (no change when equal to the cached one).
    void setName(uint32_t side, const char* name);

    int32_t getNameWidth(uint32_t side) const { return mNameWidth[side & 1]; }
    const std::vector<uint32_t>& getNamePixels(uint32_t side) const { return mNamePixels[side & 1]; }
    bool hasFont() const;

    int32_t mCursor[2] = {0, 0};
    int32_t mTime[2] = {-1, -1};
    int32_t mCountDown = -1;

private:
    struct Layout;

    rTexture* mpSystem = nullptr;
    rTexture* mpCountHd = nullptr;
    rTexture* mpCountSd = nullptr;
    nDraw::Texture* mpNameTexture[2] = {};
    bool mNameDirty[2] = {};
    std::vector<uint32_t> mNamePixels[2];
    std::string mName[2];
    int32_t mNameWidth[2] = {0, 0};
    int32_t mScreenWidth = 0;
    int32_t mScreenHeight = 0;
    std::vector<OverlayQuad> mQuads;  // this frame's layout, kept across frames
    const CardOverlaySource* mpSource = nullptr;
    OverlayFont* mpFont = nullptr;
};
