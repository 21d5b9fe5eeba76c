/*
 * Builds the viewer's one-line status text and draws it as small quads. On each draw the unit
 * takes the latest frame number and start time from the main system's profile log, updates its
 * rate from a queue of recent starts, and rebuilds the text. It then sends a backing band and one
 * quad per set font dot to a primitive batch. The rate carries over between draws, and frames are
 * taken in only while the overlay is shown.
 */
#include "game/host/viewer_status.h"

#include <cstdio>

#include "engine/framework/main_system.h"
#include "engine/render/primitive_system.h"
#include "engine/scene/tone_map_control.h"
#include "game/host/frame_profile.h"
#include "game/host/game_main_system.h"
#include "game/host/host_prim.h"
#include "game/host/viewer_area.h"

JX_DEFINE_CLASS(uViewerStatus, cUnit, 0);

namespace viewer_status {

namespace {

struct Glyph {
    char c;
    uint8_t rows[kRows];
};
// 3 x 5 dots, the left column the high bit.
constexpr Glyph kGlyphs[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 3, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 2, 2}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {'.', {0, 0, 0, 0, 2}}, {'-', {0, 0, 7, 0, 0}},
    {'a', {0, 6, 3, 5, 7}}, {'b', {4, 6, 5, 5, 6}}, {'c', {0, 7, 4, 4, 7}}, {'d', {1, 3, 5, 5, 3}},
    {'e', {0, 7, 7, 4, 7}}, {'f', {3, 4, 6, 4, 4}}, {'g', {0, 7, 5, 3, 6}}, {'h', {4, 6, 5, 5, 5}},
    {'i', {2, 0, 2, 2, 2}}, {'j', {1, 0, 1, 5, 2}}, {'k', {4, 5, 6, 5, 5}}, {'l', {6, 2, 2, 2, 7}},
    {'m', {0, 7, 7, 5, 5}}, {'n', {0, 6, 5, 5, 5}}, {'o', {0, 7, 5, 5, 7}}, {'p', {0, 7, 5, 7, 4}},
    {'q', {0, 7, 5, 7, 1}}, {'r', {0, 6, 5, 4, 4}}, {'s', {0, 3, 6, 1, 6}}, {'t', {2, 7, 2, 2, 3}},
    {'u', {0, 5, 5, 5, 7}}, {'v', {0, 5, 5, 5, 2}}, {'w', {0, 5, 5, 7, 7}}, {'x', {0, 5, 2, 5, 5}},
    {'y', {0, 5, 7, 1, 6}}, {'z', {0, 7, 1, 2, 7}},
};
// Fallback rows for glyph(), so its result can be read for kRows bytes whatever the character.
constexpr uint8_t kBlank[kRows] = {};

}  // namespace

// A null scene name counts as empty, and text beyond 159 characters is cut off.
std::string lineText(const char* scene, double fps, double frameMs, bool paused) {
    char text[160];
    std::snprintf(text, sizeof text, "%s  %.1f fps  %.2f ms%s", scene ? scene : "", fps, frameMs,
                  paused ? "  paused" : "");
    return text;
}

std::string toneText(float factor) {
    char text[48];
    std::snprintf(text, sizeof text, "  tone %.3f", double(factor));
    return text;
}

// Searches the table in order after folding A to Z into lower case. The pointer refers to static
// storage, so callers never free it.
const uint8_t* glyph(char c) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    for (const Glyph& g : kGlyphs)
        if (g.c == c) return g.rows;
    return kBlank;
}

}  // namespace viewer_status

// A default-constructed unit has no viewer, and its draw() returns at once.
uViewerStatus::uViewerStatus(const aViewer* viewer) : mpViewer(viewer) {
    mDrawMode = 1;
    setDrawView(1u << 0);
}

double uViewerStatus::takeFrame(uint64_t frame, double start) {
    // Frame 0 is never counted; a repeated number leaves the queue, and so the rate, unchanged.
    if (frame != 0 && frame != mLastFrame) {
        mLastFrame = frame;
        // The newest start always stays, so after a gap of over a second the rate is 0 until
        // another frame comes. Starts at 0, 500 and 1000 ms all stay and give 2 intervals, 2 fps;
        // one at 1500 then drops the first.
        mStarts.push_back(start);
        while (mStarts.size() > 1 && start - mStarts.front() > 1000.0) mStarts.pop_front();
    }
    // Frames begun in the span over the span's length.
    mFps = mStarts.size() >= 2 ? double(mStarts.size() - 1) * 1000.0 / (mStarts.back() - mStarts.front()) : 0.0;
    return mFps;
}

void uViewerStatus::draw(cDraw* context) {
    if (!mpViewer || !mpViewer->isOverlayShown() || !context) return;
    const sMain* main = sMain::getInstance();
    // The kind check must precede the cast, since the running main system need not be an
    // sSkeletonMain. Without a profile the time reads 0 and the rate keeps its last value.
    const FrameProfileLog* profile = main && main->getDTI()->isKindOf(&sSkeletonMain::DTI)
                                         ? static_cast<const sSkeletonMain*>(main)->getFrameProfile() : nullptr;
    double frameMs = 0.0;
    if (profile) {
        takeFrame(profile->getLastFrame(), profile->getLastStartMs());
        frameMs = profile->getLastUpdateMs();
    }
    mText = viewer_status::lineText(mpViewer->getSceneName(), mFps, frameMs, mpViewer->isPaused());
    // A tone-map control of the scene shows the factor it applies to the primary view.
    for (cUnit* unit : mpViewer->getSceneUnits())
        if (unit && unit->getDTI()->isKindOf(&uToneMapControl::DTI)) {
            mText += viewer_status::toneText(static_cast<const uToneMapControl*>(unit)->mToneMapFactor[0]);
            // Only the first tone-map control found adds to the line.
            break;
        }
    sPrimitive* primitives = sPrimitive::getInstance();
    cPrim* batch = primitives ? primitives->beginPrim(*context, kPass, 0) : nullptr;
    // The text is already rebuilt here, so getText() is current even when no batch is available.
    if (!batch) return;
    // Each character takes three dot columns and an empty one, 12 pixels; 30 characters make a
    // band 366 wide and 21 high.
    const float advance = float(viewer_status::kColumns + 1) * kDot;
    const float width = float(mText.size()) * advance + 2 * kDot, height = float(viewer_status::kRows + 2) * kDot;
    auto rect = [&](float x, float y, float w, float h, uint32_t colour, uint32_t mode, uint32_t order) {
        const host_prim::Corner corners[4] = {{x - 0.5f, y - 0.5f, 0, 0}, {x - 0.5f, y + h - 0.5f, 0, 0},
                                              {x + w - 0.5f, y - 0.5f, 0, 0}, {x + w - 0.5f, y + h - 0.5f, 0, 0}};
        // The pass sits above the low 27 bits, so an order must stay below 1 << 27 or it would
        // change the pass.
        host_prim::addQuad(*batch, mode, 0, corners, colour, kPass << 27 | order);
    };
    rect(kLeft - kDot, kTop - kDot, width, height, 0xA0000000u, host_prim::kAlpha, 0);
    for (size_t i = 0; i < mText.size(); ++i) {
        const uint8_t* rows = viewer_status::glyph(mText[i]);
        // Column 0 tests bit 2, the leftmost dot, and column 2 tests bit 0.
        for (uint32_t r = 0; r < viewer_status::kRows; ++r)
            for (uint32_t c = 0; c < viewer_status::kColumns; ++c)
                if (rows[r] & (1u << (viewer_status::kColumns - 1 - c)))
                    rect(kLeft + float(i) * advance + float(c) * kDot, kTop + float(r) * kDot, kDot, kDot, 0xFFFFFFFFu,
                         host_prim::kOpaque, 1);
    }
}
