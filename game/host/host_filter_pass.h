// The screen filters' pass for a render system without a camera system, where no viewport
// draws the filter units (the game screen's golden images, the frame benchmark): once a frame,
// after the main passes, the filter units on the unit system's lines (active, both draw bits)
// are drawn into the primary scene in scene pass 21, in order of their draw priority. The game
// area's image-plane filter thus shows the game screen's render target, and its colour
// correction follows. The game program installs no such pass: its camera system's viewports
// draw the filters, and this pass would draw each of them a second time.
//
// Installed as the render system's record hook (phase 0). Game thread.
#pragma once

#include <cstdint>

class cDraw;
class rTexture;
class sRender;
class sUnit;
class uColorCorrectFilter;
class uImagePlaneFilter;

// The game screen's filters as the game area sets them through their properties: the plane
// plain ("mBlendType" 0) at "mPriority" 5000 showing `texture`, the correction's "mGamma"
// (0.5, 0.5, 0.5). Either filter may be null.
void setGameScreenFilterProperties(uImagePlaneFilter* plane, uColorCorrectFilter* correction,
                                   rTexture* texture);

class HostFilterPass {
public:
    static constexpr uint32_t kScenePass = 21;

    // Draws the filters of `units` into the primary scene of `render`; the filters drawn.
    static uint32_t record(cDraw& context, sRender& render, sUnit& units);

    // Sets and clears the render system's record hook.
    static void install(sRender* render);
    static void uninstall(sRender* render);
};
