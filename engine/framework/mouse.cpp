/*
 * Turns the raw input of one frame into sMouse's state. update() moves the held buttons to mOld
 * and clears the movement, then passes on the cursor request, sets the clip and, if the window and
 * mActive allow it, calls read(). Button edges and repeats are worked out last, so a frame without
 * a read looks as if all buttons had been let go.
 */
#include "engine/framework/mouse.h"

#include <cstdint>

#include "engine/core/property_list.h"
#include "engine/framework/app.h"
#include "engine/framework/main_system.h"
#include "os/input/input.h"

JX_DEFINE_CLASS(sMouse, cSystem, 0);

std::atomic<sMouse*> sMouse::sInstance{nullptr};
// Loaded once into a local at each use, so the null check and the calls after it see the same
// pointer.
std::atomic<sMouseRenderLink*> sMouse::sRenderLink{nullptr};

namespace {

constexpr uint16_t kGroupAttributes = 0x6;
constexpr uint16_t kFieldAttributes = 0x2;
constexpr float kMinimumSpeed = 0.1f;
constexpr float kMaximumSpeed = 8.0f;

bool applicationActive(const sApp* app) {
    return app && app->isWindowActive();
}

// Movement times the speed, truncated; kept within 32 bits.
int32_t scaled(int32_t value, float speed) {
    const float v = static_cast<float>(value) * speed;
    // The tests come before the cast because converting a NaN or an out-of-range float to int32_t
    // is undefined. 2147483648 is exact as a float, which INT32_MAX is not.
    if (v != v) return 0;
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v < -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}

os::Rect clientRect(const sApp* app) {
    os::Rect r;
    if (app) os::getClientSize(app->getMainWindow(), &r.right, &r.bottom);
    return r;
}

}  // namespace

sMouse::sMouse() {
    sInstance.store(this, std::memory_order_release);
    os::input::attach();
    // The option works on mMouseBaseSpeed itself and is registered only if the application already
    // exists.
    if (sApp* app = sApp::getInstance()) {
        JxProperty property;
        property.initVariable(this, kJxPropF32, "MouseBaseSpeed", &mMouseBaseSpeed, 0, 0);
        app->registerFloatOption(sApp::kSectionGame, property, kMinimumSpeed, kMaximumSpeed,
                                 nullptr, 0);
    }
    mClipMode = 0;
}

sMouse::~sMouse() {
    os::input::detach();
    sMouse* self = this;
    // Clears the pointer only if it still names this object, so a newer instance stays registered.
    sInstance.compare_exchange_strong(self, nullptr);
}

void sMouse::registerProperties(JxPropertyList* list) {
    if (JxProperty* group = list->addMarker("Repeat", kJxPropGroup))
        group->mAttr = kGroupAttributes;
    list->addVariable(this, "mRepeatStartTime", kJxPropU32, &mRepeatStartTime, kFieldAttributes);
    list->addVariable(this, "mRepeatTime", kJxPropU32, &mRepeatTime, kFieldAttributes);
    if (JxProperty* end = list->addMarker("", kJxPropGroupEnd)) end->mAttr = kFieldAttributes;
    list->addVariable(this, "mActive", kJxPropBool, &mActive, kFieldAttributes);
}

void sMouse::update() {
    State& s = mState;
    s.mOld = s.mOn;
    s.mOn = 0;
    s.dx = s.dy = s.wheel = 0;

    sApp* app = sApp::getInstance();
    if (s.mShowCursor != mCursorShown) {
        mCursorShown = s.mShowCursor;
        if (app) app->requestShowCursor(mCursorShown);
    }
    applyClip();
    if (applicationActive(app) && mActive) read(s);

    sMain* main = sMain::getInstance();
    const uint64_t now = main ? main->getTimer() : 0;
    s.mChg = s.mOn ^ s.mOld;
    s.mTrg = s.mChg & s.mOn;
    s.mRel = s.mChg & s.mOld;
    s.mRep = 0;
    // Moving the stamp to now + step lets the one test against mRepeatStartTime time the later
    // repeats too. With 500 and 100, a press at 1000 repeats at 1500, the stamp becomes 1100 and
    // the next repeat is due at 1600.
    const int64_t step = static_cast<int64_t>(mRepeatTime) - static_cast<int64_t>(mRepeatStartTime);
    for (uint32_t i = 0; i < kButtonCount; ++i) {
        uint64_t& stamp = s.mRepeatStamp[i];
        if (!((s.mOn >> i) & 1)) {
            stamp = 0;
        } else if (stamp == 0) {
            stamp = now;
            s.mRep |= 1u << i;
        } else if (now - stamp >= mRepeatStartTime) {
            stamp = now + static_cast<uint64_t>(step);
            s.mRep |= 1u << i;
        }
    }
}

void sMouse::applyClip() {
    sApp* app = sApp::getInstance();
    if (!applicationActive(app) || !mActive || app->isCaptionDrag() || !mState.mClip) {
        os::input::setCursorClip(false, 0, 0, 0, 0);
        return;
    }
    const os::Rect c = clientRect(app);
    if (mClipMode == 0) {
        os::input::setCursorClip(true, c.left, c.top, c.right, c.bottom);
    } else if (mClipMode == 1) {
        os::Rect r;
        if (sMouseRenderLink* render = sRenderLink.load()) r = render->getPresentRect();
        // The centre is cut to a whole pixel. A 960 x 720 picture in a 1280 x 768 client area is
        // clipped to 160, 24, 1120, 744.
        const float centreX =
            static_cast<float>(static_cast<int32_t>(static_cast<float>(c.left + c.right) * 0.5f));
        const float centreY =
            static_cast<float>(static_cast<int32_t>(static_cast<float>(c.top + c.bottom) * 0.5f));
        const double w = static_cast<uint32_t>(r.right - r.left);
        const double h = static_cast<uint32_t>(r.bottom - r.top);
        os::input::setCursorClip(
            true, static_cast<int32_t>(centreX - w * 0.5), static_cast<int32_t>(centreY - h * 0.5),
            static_cast<int32_t>(centreX + w * 0.5), static_cast<int32_t>(centreY + h * 0.5));
    } else {
        os::input::setCursorClip(false, 0, 0, 0, 0);
    }
}

void sMouse::read(State& state) {
    os::Rect r;
    int32_t width = 0, height = 0;
    os::Rect c = clientRect(sApp::getInstance());
    if (sMouseRenderLink* render = sRenderLink.load()) {
        r = render->getPresentRect();
        render->getScreenSize(&width, &height);
        // c only decides whether the position can be mapped; in full screen the screen size stands
        // in for the client area.
        if (render->isFullScreen()) c = {0, 0, width, height};
    }
    int32_t px = 0, py = 0;
    os::input::getCursorPosition(&px, &py);
    const int64_t rw = static_cast<int64_t>(r.right) - r.left;
    const int64_t rh = static_cast<int64_t>(r.bottom) - r.top;
    if (rw != 0 && rh != 0 && c.right != c.left && c.bottom != c.top) {
        // A cursor outside the rectangle is not clamped, so the result can be negative or beyond
        // the screen size.
        state.x = static_cast<int32_t>((static_cast<int64_t>(px) - r.left) * width / rw);
        state.y = static_cast<int32_t>((static_cast<int64_t>(py) - r.top) * height / rh);
    } else {
        state.x = px;
        state.y = py;
    }

    os::input::MouseState raw;
    // The position is already stored, so it stays current when this fails; movement and buttons
    // keep the zeros set by update().
    if (!os::input::readMouse(&raw)) return;
    state.dx = scaled(raw.dx, mMouseBaseSpeed);
    state.dy = scaled(raw.dy, mMouseBaseSpeed);
    state.wheel = scaled(raw.wheel, mMouseBaseSpeed);
    for (uint32_t i = 0; i < kButtonCount; ++i)
        if (raw.buttons[i]) state.mOn |= 1u << i;
}
