// The input script of headless and test runs: per frame, each side's switches and coins, read
// from a small text file. One event per line, '#' starts a comment:
//
//   <frame> <side> <item>...
//
// frame counts from 1 (the first game frame); side is 1 or 2. Items: "+name" presses a switch
// and holds it, "-name" releases it, "coin" inserts one coin, "service" gives one service coin,
// "=hex" sets the side's whole raw pad word. Switch names: service, start, up, right, down,
// left, b1 to b8 (the raw pad bits of the cabinet) and test (the cabinet's test switch, bit
// kPadTest). Lines must come in frame order.
//
// The viewer's camera takes lines whose side is "camera" (the game ignores them):
//
//   <frame> camera <item>...
//
// Items: "orbit:YAW,PITCH" turns the camera round its target by degrees (yaw right, pitch up),
// "pan:X,Y" moves eye and target across the view by scene units (right, up), "dolly:F" moves
// the eye towards the target by the fraction F of their distance (negative: away), "reset"
// puts the camera back where the scene starts it, "pause" stops or starts the scene's clock,
// "step" runs the paused scene one frame, "overlay" shows or hides the status line.
//
// Pure data; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The test switch's bit in the script's pad words.
inline constexpr uint32_t kPadTest = 0x0002;

struct InputEvent {
    enum Kind : uint8_t { kPress, kRelease, kSetWord, kCoin, kService, kCamera };
    enum CameraOp : uint8_t { kOrbit, kPan, kDolly, kReset, kPause, kStep, kOverlay };
    uint64_t frame = 0;
    uint8_t side = 0;  // 0 or 1
    Kind kind = kPress;
    uint32_t bits = 0;  // switches pressed or released, or the whole word
    // kCamera: the operation and its values (orbit and pan two, dolly one).
    CameraOp camera = kOrbit;
    float values[2] = {0.0f, 0.0f};
};

class InputScript {
public:
    // Parses the text; false with "line N: reason" in `error`.
    bool parse(const std::string& text, std::string* error);
    // The largest script file read: a recorded game of hours is tens of MB.
    static constexpr uint64_t kMaxFileBytes = uint64_t(256) << 20;

    // Reads and parses a file (at most kMaxFileBytes).
    bool load(const char* path, std::string* error);

    const std::vector<InputEvent>& events() const { return mEvents; }
    // Calls `apply` for each event of `frame`, from event `next` on (advanced past them; events
    // of earlier frames are skipped).
    template <class F>
    void forFrame(size_t& next, uint64_t frame, F apply) const {
        while (next < mEvents.size() && mEvents[next].frame <= frame) {
            const InputEvent& e = mEvents[next++];
            if (e.frame == frame) apply(e);
        }
    }

    // The rest of the script after frame `frame`, renumbered so that frame `frame` + 1 is frame
    // 1: what a program started at that point plays on from. It starts with every switch up (a
    // switch still held from before, such as the test switch that started it, is not pressed
    // again), and later releases of such switches do nothing.
    InputScript after(uint64_t frame) const;
    // The script as text that `parse` reads back into the same events.
    std::string text() const;

    // The raw bit of a switch name, 0 for none.
    static uint32_t switchBit(const std::string& name);

private:
    std::vector<InputEvent> mEvents;
};
