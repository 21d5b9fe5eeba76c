// The game screen unit's frame preparation, apart from the renderer: for every draw command of
// the frame it finds where the command's texels go in a bank of 16 texture pages of 512 x 512
// 16-bit texels, copies them there from the game's texture slots, works out the surface
// positions and texel coordinates, and sorts the commands by depth, larger first.
//
// Pages of a bank: 1-7 start as the current pages of the seven row classes (rows 1, 8, 16, 32,
// 64, 128 and 256 texels high); 8-11 are handed out when a class's page is full, later full
// pages become page 0; 12-15 hold whole textures, up to four a frame. The two banks alternate
// from frame to frame.
//
// Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/runtime/draw_cmd.h"

// One texture slot of the game: its size, pixel format (2 and 3: 16-bit texels, 4: 8-bit
// indexes, 5: 4-bit indexes, low nibble first) and texels, rows of `width` texels.
struct GameTextureSlot {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t format = 0;
    const uint8_t* pixels = nullptr;
};

// Where the texture and palette slots are read (the game logic's stores).
class GameTextureSource {
public:
    virtual ~GameTextureSource() = default;
    // The slot (1-255), or null when it holds nothing.
    virtual const GameTextureSlot* getTextureSlot(uint32_t slot) const = 0;
    // The 16-bit entries of a palette slot, or null.
    virtual const uint16_t* getPalette(uint32_t slot) const = 0;
};

class GameScreenPacker {
public:
    static constexpr uint32_t kBanks = 2;
    static constexpr uint32_t kPagesPerBank = 16;
    static constexpr uint32_t kPageSize = 512;
    static constexpr uint32_t kRowClasses = 7;
    static constexpr uint32_t kLastRowPage = 11;
    static constexpr uint32_t kFirstWholePage = 12;
    static constexpr uint32_t kMaxWholeTextures = 4;
    static constexpr int32_t kSurfaceX = 64;
    static constexpr int32_t kSurfaceY = 16;
    static constexpr int32_t kTexelFull = 32767;

    struct RowClass {
        uint32_t height = 0;
        uint32_t x = 0;
        uint32_t y = 0;
        uint32_t page = 0;
    };
    struct Bank {
        uint32_t commands = 0;
        uint16_t order[kDrawCmdMax] = {};
        RowClass rows[kRowClasses];
        uint16_t whole[kMaxWholeTextures] = {};  // texture slot - 1
        uint32_t wholeCount = 0;
        uint32_t firstWholePage = kFirstWholePage;
        uint32_t pageCounter = 1;
        uint32_t flatCount = 0;
    };

    // The page memory the texels are copied into: rows of kPageSize texels.
    class PageSink {
    public:
        virtual ~PageSink() = default;
        // Null when the page cannot be written.
        virtual uint16_t* mapPage(uint32_t bank, uint32_t page) = 0;
        virtual void unmapPage(uint32_t bank, uint32_t page) = 0;
    };

    GameScreenPacker();

    void initBank(uint32_t bank);
    void resetBank(uint32_t bank);
    // The next free row page of the bank; 0 once pages 1-11 are taken.
    uint32_t nextPage(uint32_t bank);

    // One frame: flips the bank, prepares the list's commands (at most 1024) and sorts them.
    // Answers the commands taken.
    uint32_t prepareFrame(DrawCmdList& list, const GameTextureSource* textures, PageSink* pages);

    uint32_t getCurrentBank() const { return mCurrent; }
    const Bank& getBank(uint32_t bank) const { return mBanks[bank & 1]; }
    void setCurrentBank(uint32_t bank) { mCurrent = bank & 1; }

private:
    void prepareCommand(DrawCmd& cmd);
    void packTexels(DrawCmd& cmd);
    void copyTexels(const GameTextureSlot& slot, const uint16_t* palette, uint32_t page,
                    uint32_t px, uint32_t py, uint32_t u0, uint32_t v0, uint32_t dw, uint32_t dh);

    Bank mBanks[kBanks];
    uint32_t mCurrent = 0;
    const GameTextureSource* mTextures = nullptr;
    PageSink* mPages = nullptr;
};
