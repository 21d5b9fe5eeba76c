// sMouse: the mouse system. One instance, created by the game's main system and updated once
// per frame on the game thread.
//
// Each update reports the cursor position in the renderer's back-buffer pixels (client pixels
// when the presentation rectangle cannot be mapped), the movement and wheel of the raw mouse
// (os/input/input.h) multiplied by "MouseBaseSpeed", and eight buttons with previous, pressed,
// released, changed and repeat words (repeat timing as the keyboard's). The mouse is read only
// while the application's window is active and mActive is set. The show-cursor request is
// passed to the application when it changes; the clip request confines the cursor to the
// client area (clip mode 0) or to an area of the presentation rectangle's size centred in it
// (mode 1), recorded in client pixels of the main window.
//
// The renderer's presentation rectangle, screen size and full-screen state come through
// sMouseRenderLink, installed by the renderer while it exists.
//
// Game thread only.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/framework/system.h"
#include "os/window/window.h"

class sMouseRenderLink {
public:
    virtual ~sMouseRenderLink() = default;
    // Client coordinates.
    virtual os::Rect getPresentRect() = 0;
    virtual void getScreenSize(int32_t* width, int32_t* height) = 0;
    virtual bool isFullScreen() = 0;
};

class sMouse : public cSystem {
    JX_DECLARE_CLASS(sMouse)
public:
    static constexpr uint32_t kButtonCount = 8;

    struct State {
        int32_t x = 0;
        int32_t y = 0;
        bool mShowCursor = true;  // request
        bool mClip = false;       // request
        int32_t dx = 0;
        int32_t dy = 0;
        int32_t wheel = 0;
        uint32_t mOn = 0;   // held buttons, bit i = button i
        uint32_t mOld = 0;  // previous
        uint32_t mTrg = 0;  // pressed
        uint32_t mRel = 0;  // released
        uint32_t mChg = 0;  // changed
        uint32_t mRep = 0;  // repeat
        uint64_t mRepeatStamp[kButtonCount] = {};
    };

    sMouse();
    ~sMouse() override;

    static sMouse* getInstance() { return sInstance.load(std::memory_order_acquire); }
    static void setRenderLink(sMouseRenderLink* link) { sRenderLink.store(link); }

    void registerProperties(JxPropertyList* list) override;
    void update() override;
    // Fills the position, movement and buttons of `state`.
    void read(State& state);

    // Fields in order.
    State mState;
    bool mCursorShown = true;  // applied show state
    bool mActive = true;
    uint32_t mRepeatStartTime = 500;
    uint32_t mRepeatTime = 100;
    float mMouseBaseSpeed = 2.0f;
    int32_t mClipMode = 0;

private:
    void applyClip();

    static std::atomic<sMouse*> sInstance;
    static std::atomic<sMouseRenderLink*> sRenderLink;
};
