// The unbounded lights: they light everything in their light groups and take part in no light
// tree.
//
// uInfiniteLight is the directional light and the only one here that shades directly;
// uAmbientLight carries the ambient colour and environment cube that the scene system reads;
// uHemiSphereLight, uBackLight and uCubeMapLight act only through their spherical-harmonic
// contribution (attribute kAttrApproximateOnly). uCubeMapLight is also the base of the bounded
// cube-map lights (light_area.h).
#pragma once

#include "engine/render/light.h"

class cResource;

class uInfiniteLight : public uLight {
    JX_DECLARE_CLASS(uInfiniteLight)
public:
    static constexpr uint32_t kHandleMode0 = 0x56272514;
    static constexpr uint32_t kHandleMode3 = 0x705ce515;
    static constexpr uint32_t kHandleMode2 = 0x7253c516;
    static constexpr uint32_t kHandleMode1 = 0x4a0fb517;

    uInfiniteLight();
    void registerProperties(JxPropertyList* list) override;
    // Block A: (0, weight 0), (direction, weight 1), (colour, balance + 1); block B: the spot
    // form at distance 1e9 that admits every direction.
    void moveLate() override;
    bool addApproximateLighting(cDraw* context, const float sphere[4], LightSH* out) override;

    // The handle of a shading mode.
    static uint32_t handleOfMode(int32_t mode);

    JxVector3 mDir = {0.0f, 0.0f, 1.0f, 0.0f};
};

class uAmbientLight : public uLight {
    JX_DECLARE_CLASS(uAmbientLight)
public:
    static constexpr const char* kDefaultCubePath = "system\\texture\\DefaultCube_CM";

    uAmbientLight();
    ~uAmbientLight() override;
    void registerProperties(JxPropertyList* list) override;
    // Nothing per frame: both handles stay 0.
    void moveLate() override {}
    // Kind 3, order as every light.
    void getSceneKind(uint32_t* group, uint32_t* priority) override;
    // True, the record unchanged.
    bool addApproximateLighting(cDraw* context, const float sphere[4], LightSH* out) override;

    float mLightMapAtten = 1.0f;
    float mEnvMapAtten = 0.75f;
    cResource* mpEnvCubeTexture = nullptr;
};

class uHemiSphereLight : public uLight {
    JX_DECLARE_CLASS(uHemiSphereLight)
public:
    uHemiSphereLight();
    void registerProperties(JxPropertyList* list) override;
    void move() override {}
    // The hemisphere projection of mDir, mColor (upper) and mRevColor (lower).
    bool addApproximateLighting(cDraw* context, const float sphere[4], LightSH* out) override;

    JxVector3 mRevColor = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector3 mDir = {0.0f, 1.0f, 0.0f, 0.0f};
};

class uBackLight : public uLight {
    JX_DECLARE_CLASS(uBackLight)
public:
    uBackLight();
    void move() override {}
    // A directional light of mColor along the negated view direction of the context's camera
    // (-(m02, m12, m22) of the view matrix).
    bool addApproximateLighting(cDraw* context, const float sphere[4], LightSH* out) override;
};

class uCubeMapLight : public uLight {
    JX_DECLARE_CLASS(uCubeMapLight)
public:
    uCubeMapLight();
    ~uCubeMapLight() override;
    void registerProperties(JxPropertyList* list) override;
    void move() override {}
    // FactorR, FactorG and FactorB scaled by mColor; false without a cube texture.
    bool addApproximateLighting(cDraw* context, const float sphere[4], LightSH* out) override;

    // Takes a reference on the resource, releases the old one and copies the 27 coefficients a
    // cube texture carries (9 red, 9 green, 9 blue). Nothing for the current resource; null
    // keeps the factors.
    void setCubeMap(cResource* resource);
    cResource* getCubeMap() const { return mpCubeMap; }

    JxVector4 FactorR[3] = {};
    JxVector4 FactorG[3] = {};
    JxVector4 FactorB[3] = {};

protected:
    // The cube's contribution faded for a receiver `d` beyond the light's position, segment
    // or box (less its radius): false without a cube or beyond `end`, the point light's falloff
    // between `start` and `end`.
    bool fadedContribution(cDraw* context, const float sphere[4], LightSH* out, float d, float start,
                           float end);

    cResource* mpCubeMap = nullptr;
};
