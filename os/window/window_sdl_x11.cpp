// The X connection under an SDL window, apart from the rest of the SDL back-end: Xlib's header
// brings macros (None, Status, Bool) that must not reach other sources.
#include <SDL.h>
#include <SDL_syswm.h>

#include "os/window/window_local.h"

namespace os::video {

int sdlX11ConnectionFd(void* sdlWindow) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (sdlWindow && SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdlWindow), &info) &&
        info.subsystem == SDL_SYSWM_X11 && info.info.x11.display)
        return ConnectionNumber(info.info.x11.display);
#else
    (void)sdlWindow;
#endif
    return -1;
}

}  // namespace os::video
