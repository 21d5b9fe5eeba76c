// uSide: the side-panel unit. In the 1280 x 768 layout the game picture fills the middle 960
// pixels; uSide fills the 160-pixel bands to its left and right with a picture for each side,
// chosen by the character the side's player picked (the common picture while none is).
//
// The pictures (side_panel_table.h) load when the unit starts; a missing one stays null, and
// while either side's current picture is missing neither panel is drawn. The panels are drawn
// only while the screen is 1280 wide.
//
// Game thread (unit move and draw phases).
#pragma once

#include <cstdint>

#include "engine/framework/unit.h"
#include "game/host/side_panel_table.h"

class rTexture;
struct HostPlayBlock;

class uSide : public cUnit {
    JX_DECLARE_CLASS(uSide)
public:
    static constexpr uint32_t kTextures = 2 * kSidePanelEntries;
    static constexpr int32_t kPanelWidth = 160;
    static constexpr int32_t kPanelHeight = 720;
    static constexpr int32_t kLayoutWidth = 1280;
    // Scene pass of the panels: after the game picture's image plane (pass 21).
    static constexpr uint32_t kPanelPass = 22;

    uSide();
    ~uSide() override;

    // The play bytes whose chosen bytes select the pictures (null: both sides show entry 0).
    void setPlayBlock(HostPlayBlock* block) { mpPlay = block; }

    // Loads the 42 pictures.
    void start() override;
    // Screen size from the render system; drawn only at 1280 wide.
    void move() override;
    void draw(cDraw* context) override;

    rTexture* getTexture(uint32_t entry, uint32_t side) const {
        return entry < kSidePanelEntries && side < 2 ? mTextures[2 * entry + side] : nullptr;
    }
    int32_t getScreenWidth() const { return mScreenWidth; }
    int32_t getScreenHeight() const { return mScreenHeight; }
    // The picture entry of a side: its chosen byte, 20 at most (written back).
    uint32_t entryOf(uint32_t side);

private:
    rTexture* mTextures[kTextures] = {};
    int32_t mScreenWidth = 0;
    int32_t mScreenHeight = 0;
    HostPlayBlock* mpPlay = nullptr;
};
