// The video back-end without a video library: windows are plain records, nothing is drawn and
// no native event ever arrives. Always starts; the last fall-back of the back-end table.
#include <memory>
#include <string>

#include "os/window/window_local.h"

namespace os::video {
namespace {

// The record behind the void* handle that the shared layer holds. It has no frame around it, so
// one size serves as both the outer and the client size.
struct NullWindow {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    std::string title;
};

class NullBackend final : public Backend {
public:
    bool start() override { return true; }
    void stop() override {}
    bool isHeadless() const override { return true; }

    void* createWindow(const WindowDesc& desc, WindowHandle) override {
        // The caller holds the only pointer to the record, and destroyWindow frees it. A null
        // title is stored as empty text because a std::string cannot be built from null.
        return new NullWindow{desc.x, desc.y, desc.width, desc.height,
                              desc.title ? desc.title : ""};
    }
    // The cast back to NullWindow lets delete run the destructor that frees the title.
    void destroyWindow(void* native) override { delete static_cast<NullWindow*>(native); }
    void showWindow(void*, ShowCommand) override {}
    void raiseWindow(void*) override {}
    bool getWindowRect(void* native, Rect* out) override {
        // Right and bottom lie one past the last pixel: a window at 10, 20 sized 64 x 32 gives
        // {10, 20, 74, 52}.
        auto* w = static_cast<NullWindow*>(native);
        *out = {w->x, w->y, w->x + w->width, w->y + w->height};
        return true;
    }
    bool getClientSize(void* native, int32_t* width, int32_t* height) override {
        auto* w = static_cast<NullWindow*>(native);
        *width = w->width;
        *height = w->height;
        return true;
    }
    void setWindowPosition(void* native, int32_t x, int32_t y) override {
        auto* w = static_cast<NullWindow*>(native);
        w->x = x;
        w->y = y;
    }
    void setWindowTitle(void* native, const char* title) override {
        // The title must not be null here; only createWindow replaces null with empty text.
        static_cast<NullWindow*>(native)->title = title;
    }
    void pumpEvents(EventSink&) override {}
    bool injectEvent(void*, WindowEvent) override { return false; }
    bool injectKey(void*, uint32_t, bool) override { return false; }
    void setCursorVisible(bool) override {}
};

}  // namespace

std::unique_ptr<Backend> createNullBackend() {
    return std::make_unique<NullBackend>();
}

}  // namespace os::video
