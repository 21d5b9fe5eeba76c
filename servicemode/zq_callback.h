// The service-mode framework's platform interfaces: the five callback objects through which the
// framework draws text and shapes, reads the operator's buttons and plays music and sound
// effects, with their request records, and the input's edge and auto-repeat logic.
//
// Coordinates are normalised: x and y run from -1 (left, top) to +1 (right, bottom). Window
// thread only.
#pragma once

#include <cstdint>

namespace zq {

// The framework's button word.
enum : uint32_t {
    kButtonUp = 0x01,
    kButtonDown = 0x02,
    kButtonLeft = 0x04,
    kButtonRight = 0x08,
    kButtonDecide = 0x10,
    kButtonCancel = 0x20,
    kButtonValueUp = 0x40,
    kButtonValueDown = 0x80,
    kButtonTest = 0x100,
};

struct ZQTestModeTextRequest {
    float left, top, right, bottom;
    float red, green, blue, alpha;
    const char* text;   // NUL-terminated Shift-JIS
    int32_t alignment;  // 0 left, 1 centred, 2 right
    float charWidth, charHeight;
};

// Sprite kinds.
enum : int32_t {
    kSpriteLine = 4,     // (x1, y1) to (x2, y2)
    kSpritePoint = 5,    // (x1, y1)
    kSpriteEllipse = 6,  // filled, in the box
    kSpriteRect = -1,    // filled rectangle
};

struct ZQTestModeSpriteRequest {
    float x1, y1, x2, y2;
    float red, green, blue, alpha;
    int32_t kind;
};

// BGM commands.
enum : int32_t { kBgmPlay = 0, kBgmStop = 1, kBgmSetVolume = 2 };

struct ZQTestModeBGMRequest {
    int32_t command;
    int32_t mode;            // set to 2 by the sound test; not read
    float volumeA, volumeB;  // 0..1
    int32_t track;           // 0-9
};

enum : int32_t { kSePlay = 0 };

struct ZQTestModeSERequest {
    int32_t command;
    int32_t reserved[3];
    int32_t effect;  // 0-4
};

class ZQTestModeCallback {
public:
    virtual ~ZQTestModeCallback() = default;
    virtual void update(int32_t frameParity) = 0;
};

class ZQTestModeRenderText : public ZQTestModeCallback {
public:
    virtual int32_t execute(const ZQTestModeTextRequest* request) = 0;
};

class ZQTestModeRenderSprite : public ZQTestModeCallback {
public:
    virtual int32_t execute(const ZQTestModeSpriteRequest* request) = 0;
};

class ZQTestModeBGM : public ZQTestModeCallback {
public:
    virtual int32_t execute(const ZQTestModeBGMRequest* request) = 0;
};

class ZQTestModeSE : public ZQTestModeCallback {
public:
    virtual int32_t execute(const ZQTestModeSERequest* request) = 0;
};

// Edges and auto-repeat: a held bit is in the repeat word on the frame it is pressed, again
// kRepeatDelay frames later, then every kRepeatInterval frames. The first frame after
// construction gives no edges, so a button held when the input starts does nothing.
class ZQTestModeInput : public ZQTestModeCallback {
public:
    static constexpr int32_t kRepeatDelay = 24;
    static constexpr int32_t kRepeatInterval = 4;

    void update(int32_t frameParity) override;
    virtual uint32_t readRaw() = 0;

    uint32_t getCurrent() const { return mCurrent; }
    uint32_t getPressed() const { return mPressed; }
    uint32_t getRepeat() const { return mRepeat; }

private:
    uint8_t mFirstFrame = 1;
    uint32_t mCurrent = 0;
    uint32_t mPressed = 0;
    uint32_t mRepeat = 0;
    uint32_t mArmed = 0;  // held bits that were pressed after the first frame
    int32_t mCounters[32] = {};
};

}  // namespace zq
