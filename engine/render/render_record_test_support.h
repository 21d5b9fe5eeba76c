// Reading a recorded half back through sRender's command bases and object tables only, as the
// playback does: each command becomes a short text ("draw(3)", "clear(1,draw(4))", "copy",
// "branch Name{...}").
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "engine/render/draw_context.h"
#include "engine/render/render_system.h"

namespace render_record_test {

class HalfDecoder {
public:
    struct Item {
        uint32_t key;
        std::string text;
    };

    HalfDecoder(const sRender& r, uint32_t half) : mRender(r), mHalf(half) {}

    std::string entries(const cDraw::CommandEntry* entries, uint32_t count) {
        std::string out;
        for (uint32_t i = 0; i < count; ++i) out += command(entries[i].command) + ";";
        return out;
    }

    // The half's played top-level entries, one item each.
    std::vector<Item> playedItems() {
        std::vector<Item> out;
        const auto* list = static_cast<const cDraw::CommandEntry*>(mRender.getPlayedEntries(mHalf));
        for (uint32_t i = 0; list && i < mRender.getPlayedEntryCount(mHalf); ++i)
            out.push_back({list[i].key, command(list[i].command)});
        return out;
    }

    // The words of a command or block, or null when the reference leaves the half.
    const uint32_t* words(uint32_t ref) {
        if (ref == 0) return nullptr;
        const uint8_t* p = mRender.getCommandMemoryBase(mHalf) + ref;
        if (!mRender.isFrameMemory(p)) return nullptr;
        return reinterpret_cast<const uint32_t*>(p);
    }

private:
    std::string draw(uint32_t ref) {
        const uint32_t* w = words(ref);
        if (!w || cDraw::headerKind(w[0]) != cDraw::kCmdDraw) return "bad-draw";
        // The stream block names the frame's vertex buffer through the half's object table.
        const uint32_t* stream = words(w[4]);
        if (!stream || !mRender.resolveObjectRef(mHalf, stream[0])) return "bad-stream";
        return "draw(" + std::to_string(w[5]) + ")";
    }

    std::string command(uint32_t ref) {
        const uint32_t* w = words(ref);
        if (!w) return "bad-ref";
        switch (cDraw::headerKind(w[0])) {
            case cDraw::kCmdDraw:
                return draw(ref);
            case cDraw::kCmdClear: {
                float colour[4];
                std::memcpy(colour, w + 4, sizeof colour);
                return "clear(" + std::to_string(int(colour[0])) + "," + draw(w[8]) + ")";
            }
            case cDraw::kCmdCopy:
                return "copy";
            case cDraw::kCmdBranch: {
                const auto* name = static_cast<const char*>(mRender.resolveObjectRef(mHalf, w[1]));
                const auto* area =
                    static_cast<const cDraw::CommandEntry*>(mRender.getEntryArea(mHalf));
                return std::string("branch ") + (name ? name : "?") + "{" +
                       entries(area + w[2], w[3]) + "}";
            }
            default:
                return "kind" + std::to_string(cDraw::headerKind(w[0]));
        }
    }

    const sRender& mRender;
    uint32_t mHalf;
};

}  // namespace render_record_test
