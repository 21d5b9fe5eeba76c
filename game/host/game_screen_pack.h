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
// A page keeps a note of the placements it holds; a placement whose rectangle, source texels and
// their stamps match one the page still holds is not copied again.
//
// Game thread only.
#pragma once

#include <cstdint>
#include <vector>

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
    // A number that changes whenever the slot's texels or size change; 0 when the source does
    // not keep one (its texels are then copied every frame).
    virtual uint64_t getTextureStamp(uint32_t /*slot*/) const { return 0; }
    // Likewise for the colours a palette slot's indexes reach.
    virtual uint64_t getPaletteStamp(uint32_t /*slot*/) const { return 0; }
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
        // A number that changes whenever anything writes to the page; 0 when unknown (the page
        // is then filled every frame).
        virtual uint64_t pageContent(uint32_t /*bank*/, uint32_t /*page*/) { return 0; }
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

    // Orders n commands by depth, larger first, as the exchange sort that swaps a with every
    // later c of larger depth does (equal depths are not exchanged); depths move with the order.
    static void sortByDepth(uint16_t* order, float* depth, uint32_t n);

private:
    // What a placement copied: its rectangle on the page and where its texels came from.
    struct Placement {
        uint32_t x = 0, y = 0, w = 0, h = 0;
        const uint8_t* pixels = nullptr;
        const uint16_t* palette = nullptr;
        uint32_t width = 0, format = 0, u0 = 0, v0 = 0;
        uint64_t textureStamp = 0, paletteStamp = 0;
        bool operator==(const Placement&) const = default;
    };
    // The placements a page holds, as of its content number `content`.
    struct PageNote {
        uint64_t content = 0;
        uint32_t next = 0;  // where the next lookup starts: frames repeat their order
        std::vector<Placement> held;
    };

    void prepareCommand(DrawCmd& cmd);
    void packTexels(DrawCmd& cmd);
    void copyTexels(const GameTextureSlot& slot, uint32_t slotNumber, uint32_t paletteNumber,
                    uint32_t page, uint32_t px, uint32_t py, uint32_t u0, uint32_t v0, uint32_t dw,
                    uint32_t dh);
    // Whether the page still holds the placement; forgets what it held when written by others.
    bool pageHolds(PageNote& note, uint64_t content, const Placement& p);
    // Notes the placement written over whatever it covered.
    static void notePlacement(PageNote& note, const Placement& p);

    Bank mBanks[kBanks];
    static constexpr uint32_t kHeldPlacements = 1024;
    PageNote mNotes[kBanks][kPagesPerBank];
    uint32_t mCurrent = 0;
    const GameTextureSource* mTextures = nullptr;
    PageSink* mPages = nullptr;
};
