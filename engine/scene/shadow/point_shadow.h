// uPointShadow: the shadow map of a point light: the six faces of a cube round the light, each
// drawn with a 90-degree camera 8 texels inside its cell of a 3 x 2 atlas (cell (f mod 3, f div 3)
// of mMapSize texels), the 8-texel margins then filled from the neighbouring faces so that
// filtering across a cube edge reads the right texels, and a VSM atlas blurred face by face. It
// can follow a uPointLight (position, range, range box), keep its atlas in the base's map cache
// and report a light volume to the shadow system when managed.
//
// Faces: 0 +X (up +Y), 1 -X (+Y), 2 +Y (-Z), 3 -Y (+Z), 4 +Z (+Y), 5 -Z (+Y), left-handed cameras.
// Receiver block: light position 0-2, 1 / range 3, distance bias 4, range 8-10, 1 / range 11,
// fade 60-61, the face margin and drawn size in texture units 64-67, strength 90 and the faces'
// near clip at 91.
//
// Threads: as uShadow.
#pragma once

#include "engine/scene/shadow/shadow.h"

class uPointShadow : public uShadow {
    JX_DECLARE_CLASS(uPointShadow)
public:
    static constexpr uint32_t kFaceMargin = 8;
    static constexpr uint32_t kMarginVertices = 288;
    static constexpr uint32_t kSlotPointCaster = 570;
    // A margin vertex: clip x, y and texture u, v.
    struct MarginVertex {
        float x, y, u, v;
    };
    struct Point {
        float x, y;
    };
    struct Rect {
        float x0, y0, x1, y1;
    };

    uPointShadow();
    ~uPointShadow() override;

    void registerProperties(JxPropertyList* list) override;
    void moveLate() override;
    void shiftOrigin(const JxVector3& offset, uint32_t word) override;
    bool intersectsSphere(const SceneSphere& sphere) override;
    bool getLightFrame(JxOBB* out) override;
    void setLightFrame(const JxOBB& box) override;
    void getInfluenceSphere(SceneSphere* out) override;
    bool getCacheEntry(const ShadowLightVolume** out) override;
    void createMaps() override;
    void releaseExtraMaps() override;
    void drawMaps(cDraw* context) override;
    void setCasterConstants(cDraw* context) override;
    void pushCasterTag(cDraw* context, const ShadowPassDesc& desc) override;
    bool isCacheValid() override;
    void getReceiverShaders(uint32_t ids[8]) override;
    void fillReceiverConstants(cDraw* context, float* block, bool cull) override;

    void drawFaces(cDraw* context, nDraw::Texture* map, nDraw::Texture* depth, bool clear, uint32_t mode);
    void copyMapCache(cDraw* context);
    void fillFaceMargins(cDraw* context);
    void blurCubeFaces(cDraw* context);
    // The camera of face f (0-5). False for a range or near clip that projects nothing.
    bool computeFaceCamera(uint32_t face, JxMatrix44* view, JxMatrix44* projection) const;
    // The drawn square of face f in the atlas.
    JxRect getFaceViewport(uint32_t face) const;
    // The 288 margin vertices (six faces x eight quads x six vertices) in atlas texels.
    void buildMarginVertices(MarginVertex* out) const;
    // Six vertices of an edge quad over `destination`, read from `source` (straight or turned).
    void buildEdgeQuad(MarginVertex* out, const Rect& destination, const Rect& source) const;
    // Six vertices of a corner quad from the inner corner to the cell corner, reading p1 at the
    // inner corner, p2 at the cell corner and their midpoint elsewhere.
    void buildCornerQuad(MarginVertex* out, const Rect& destination, const Point& p1, const Point& p2) const;

    JxVector3 mLightPos = {0.0f, 0.0f, 0.0f, 0.0f};
    JxOBB mRangeOBB{JxMatrix44::identity(), {200.0f, 200.0f, 200.0f, 0.0f}};
    float mShadowDistanceBias = 0.0f;
    ShadowLightVolume mLightVolume;

private:
    JxVector3 mCachedPos{};
    JxOBB mCachedBox{};
    nDraw::Texture* mpSharing[2] = {};
};
