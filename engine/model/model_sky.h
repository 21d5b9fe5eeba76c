// Three small model classes of the model family:
//   uModelSky        a base model drawn with the sky shader, which reads two fog rates from the
//                    per-draw block; it also keeps two base maps and a blend factor as data.
//   uModelSymmetry   a base model whose primitives draw with the primitive-batch shader and
//                    their materials' cull modes, sorted by depth alone.
//   uModelPlaneClip  a model unit that keeps a world plane (normal, and a point given as an
//                    offset from the unit's world position, not rotated with it) following the
//                    unit while "mEnableClip" is set.
//
// Threads: as the base model (draws on several contexts may run at once; they write only the
// context they are given).
#pragma once

#include <cstdint>

#include "engine/model/base_model.h"
#include "engine/model/model_unit.h"

class cResource;

class uModelSky : public uBaseModel {
    JX_DECLARE_CLASS(uModelSky)
public:
    // The per-draw constant block the sky shader reads: the two fog rates in its first floats.
    static constexpr uint32_t kFogBlock = 738;
    static constexpr uint32_t kFogBlockFloats = 4;

    uModelSky();
    // Releases the base maps.
    ~uModelSky() override;

    void registerProperties(JxPropertyList* list) override;
    // Makes the sky shader current with the fog rates, draws as a base model, then makes the
    // shader that was current before current again.
    void draw(cDraw* context) override;

    // Held and released; the drawing does not read them.
    cResource* mpBaseMap[2] = {nullptr, nullptr};
    float mLerp = 0.0f;
    float mFogMulRate = 1.0f;
    float mFogAddRate = 1.0f;
};

class uModelSymmetry : public uBaseModel {
    JX_DECLARE_CLASS(uModelSymmetry)
public:
    uModelSymmetry();
    ~uModelSymmetry() override;

    // The base model's primitive drawing with a depth-only sort key (0 .. 0x7ffffff, no draw
    // priority) outside the depth-sorted passes, per-primitive lights whatever the cache mode,
    // and after each primitive's set-up its material's cull mode and the primitive-batch
    // shader.
    void drawPrimitives(cDraw* context, rModel* model, nDraw::Material* const* materials,
                        const JxVector4& sortPosition, int32_t mask, int32_t shading) override;
};

class uModelPlaneClip : public uModel {
    JX_DECLARE_CLASS(uModelPlaneClip)
public:
    uModelPlaneClip();
    ~uModelPlaneClip() override;

    void registerProperties(JxPropertyList* list) override;
    // The model unit's move; then, while enabled, the plane's distance from the new position.
    void move() override;

    // Normalised when at least the float epsilon long, else stored as given; the distance is
    // kept.
    void setPlaneNormal(const JxVector3& normal);
    // Stores the offset and recomputes the distance from the unit's world position.
    void setPlaneOffset(const JxVector3& offset);
    JxVector3 getPlaneNormal() const { return {mPlane.x, mPlane.y, mPlane.z, 0.0f}; }
    JxVector3 getPlaneOffset() const { return {mPlaneOffset.x, mPlaneOffset.y, mPlaneOffset.z, 0.0f}; }
    // (nx, ny, nz, d): n . p + d = 0 in world space.
    const JxVector4& getPlane() const { return mPlane; }

    bool mEnableClip = false;

private:
    void updateDistance();

    JxVector3 mPlaneOffset = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector4 mPlane = {0.0f, 1.0f, 0.0f, 0.0f};
};
