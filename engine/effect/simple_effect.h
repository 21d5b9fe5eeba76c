// uSimpleEffect: an effect unit that plays one entry of an effect list as a fixed set of
// particles, one per vertex of a vertex resource. The particles are made once, when the vertex
// resource is set, animate their texture pattern every frame and are drawn by the unit itself
// as billboards (generator kind 0), polygons (2) or size billboards (20), each in two variants
// and each optionally faded with the distance from the camera (draw kinds 0-11).
//
// Entry state: no list, refused (the list's entry cannot be played: the no-list error bit is
// set) or ready (state bit 24). Invariants: the particle list holds exactly mParticleNum
// particles, newest first; mParticleBuffSize = mParticleNum x the record size; the entry's
// texture set and blocks are valid exactly while the entry is ready. Particles made before the
// entry was ready are initialised by the next move (reinit pending); nothing is drawn while that
// is pending.
//
// All random values come from the shared particle tables through mRandomIndex, so a unit's
// particles are reproducible from its seed.
//
// Threads: moved on its move line's thread, drawn on the thread recording the draw context; the
// two never overlap for one unit. No locks of its own.
#pragma once

#include <cstdint>

#include "engine/core/vector_types.h"
#include "engine/effect/base_effect.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/frame_counter.h"

class cDraw;
class cPrim;
class rEffectAnim;
class rVertices;

class uSimpleEffect : public uBaseEffect {
    JX_DECLARE_CLASS(uSimpleEffect)
public:
    static constexpr uint8_t kTypeBillboard = 0;
    static constexpr uint8_t kTypePolygon = 2;
    static constexpr uint8_t kTypeSizeBillboard = 20;
    static constexpr uint8_t kTypeNone = 27;
    static constexpr uint32_t kDrawKinds = 12;
    static constexpr uint32_t kFadeKindOffset = 6;

    // Parameter-block fields read by the unit and its draw operations.
    enum ParamOffset : uint32_t {
        kParamDrawMode = 0x00,
        kParamPass = 0x01,
        kParamSubBlocks = 0x02,
        kParamPriority = 0x03,
        kParamFlags = 0x04,
        kParamPosition = 0x08,
        kParamVertexValue = 0x0c,
        kParamVariationBase = 0x16,
        kParamVariationCount = 0x17,
        kParamShaderValue = 0x20,
        kParamScale = 0x28,
        kParamFadeBlock = 0x3e,
        kParamColorMode = 0x40,
        kParamColorA = 0x48,
        kParamColorB = 0x4c,
        kParamAnimFlags = 0x50,
        kParamPatternEntry = 0x52,
        kParamStartFrame = 0x54,
        kParamPatternSpeed = 0x58,
        kParamPivot = 0x60,
        kParamRotation0 = 0x170,
        kParamRotation1 = 0x178,
        kParamValue2 = 0x180,
        kParamHeight = 0x190,
        kParamOrientation = 0x1a0,
        kParamPivotFraction = 0x1a0,
        kParamHalfWidth = 0x1c0,
        kParamHalfHeight = 0x1c8,
        kParamCornerScale = 0x1e0,
    };
    // Fade-block fields.
    static constexpr uint32_t kFadeFlags = 0x02;
    static constexpr uint32_t kFadeDistances = 0x10;
    static constexpr uint32_t kFadeBlockSize = 0x20;
    static constexpr uint16_t kFadeEnable = 0x2000;
    static constexpr uint16_t kFadeNearCut = 0x4000;
    static constexpr uint16_t kFadeFarCut = 0x8000;
    static constexpr uint32_t kPivotVariant = 0x10000;

    // One particle: a record of its own, from the class allocator.
    struct Particle {
        static constexpr uint8_t kInitialised = 0x1;

        virtual ~Particle() = default;
        static void* operator new(std::size_t size) noexcept;
        static void operator delete(void* block);

        JxVector3 mPos = {0.0f, 0.0f, 0.0f, 0.0f};  // relative to the unit's base position
        Particle* mpPrev = nullptr;  // the next newer particle
        Particle* mpNext = nullptr;  // the next older particle
        uint32_t mId = 0;
        uint16_t mShaderValue = 0;
        uint8_t mVariation = 0;
        uint8_t mFlags = 0;
        cFrameCounter mAnim = {};
        uint32_t mDrawKey[2] = {0, 0};
        float mFrame = 0.0f;
        uint32_t mColor = 0;
        JxVector3 mRot = {0.0f, 0.0f, 0.0f, 0.0f};
        JxVector2 mSize = {0.0f, 0.0f};

        bool isInitialised() const { return (mFlags & kInitialised) != 0; }
    };

    // Corner record of a polygon draw.
    struct Corner {
        JxVector3 pos;
        uint32_t color;
        uint16_t shaderValue;
        float u, v;
    };

    uSimpleEffect();
    // Clears the particles and releases the vertex resource.
    ~uSimpleEffect() override;

    static uSimpleEffect* create();

    void registerProperties(JxPropertyList* list) override;
    void move() override;
    void draw(cDraw* context) override;
    // The base shift, then the offset added to every particle.
    void shiftOrigin(const JxVector3& offset, uint32_t word) override;
    void setEffectList(rEffectList* list) override;
    void restart() override {}
    void clear() override {}
    virtual void updateParticle(Particle* particle);

    void setListNo(uint32_t index);
    uint16_t getListNo() const { return mListNo; }
    void setVertices(rVertices* vertices);
    rVertices* getVertices() const { return mpVertices; }
    bool isOfsInvalidMode() const { return (mFlagBits & kOfsInvalidMode) != 0; }
    void setOfsInvalidMode(bool on);
    bool isReinitPending() const { return (mFlagBits & kReinitPending) != 0; }

    bool attachEntry();
    void setupEntry();
    Particle* createParticle();
    void initParticle(Particle* particle);
    void reinitParticles();
    void clearParticles();
    void updateParticles();

    // ---- drawing (kinds 0-5; kinds 6-11 the same with the distance fade) ----
    void drawBillboard(cDraw* context, cPrim* batch);
    void drawBillboardPivot(cDraw* context, cPrim* batch);
    void drawPolygon(cDraw* context, cPrim* batch);
    void drawPolygonFacing(cDraw* context, cPrim* batch);
    void drawSizeBillboard(cDraw* context, cPrim* batch);
    void drawSizeBillboardPivot(cDraw* context, cPrim* batch);
    void drawBillboardFade(cDraw* context, cPrim* batch);
    void drawBillboardPivotFade(cDraw* context, cPrim* batch);
    void drawPolygonFade(cDraw* context, cPrim* batch);
    void drawPolygonFacingFade(cDraw* context, cPrim* batch);
    void drawSizeBillboardFade(cDraw* context, cPrim* batch);
    void drawSizeBillboardPivotFade(cDraw* context, cPrim* batch);
    // Corners of a polygon particle through M (anchor, plane and pivot from the parameter
    // block); answers the particle's animation flags.
    uint32_t calcPolygonVertices(Corner corners[4], const Particle* particle, const uint8_t* pattern,
                                 const JxMatrix44& matrix) const;

    // The alpha of `color` faded by the distance `distance` under the fade block.
    static uint32_t calcFadeAlpha(uint32_t color, float distance, const uint8_t* fadeBlock);

    Particle* getParticleTop() const { return mpParticleTop; }
    rEffectList::TextureSet* getTextureSet() const { return mpTextureSet; }
    const uint8_t* getParam() const { return mpParam; }
    const uint8_t* getMainBlock() const { return mpMainBlock; }
    // The fade block of the attached entry, or null.
    const uint8_t* getFadeBlock() const;
    // Base position: mPos plus the placement offset unless OfsInvalidMode.
    JxVector3 getBasePosition() const;

    uint32_t mParticleNum = 0;
    uint32_t mParticleCreateNum = 0;
    uint16_t mListNo = 0;
    uint16_t mSeed = 0;
    uint8_t mParticleType = kTypeNone;
    uint8_t mScenePass = 16;
    uint8_t mDrawKind = 0;
    float mFrameStep = 1.0f;
    uint32_t mDrawFlags = 0;
    uint32_t mParticleBuffSize = 0;
    uint32_t mPositionParam = 0;
    uint32_t mRandomIndex = 0;

private:
    static constexpr uint8_t kReinitPending = 0x1;
    static constexpr uint8_t kOfsInvalidMode = 0x2;

    struct DrawSetup;
    enum class Layout { kBillboard, kPolygon, kSizeBillboard };

    void setReinitPending(bool on);
    // Back to the unattached entry state.
    void detachEntry();
    // Bytes of the parameter block the unit reads for its particle type.
    static uint32_t paramBytesFor(uint8_t type);
    uint32_t nextWord();
    float nextFloat();
    float rangedFloat(uint32_t offset);
    const rEffectAnim* getAnim() const;
    const uint8_t* getPlacement() const;

    // The shared particle loop of every draw kind.
    void drawParticles(cDraw* context, cPrim* batch, uint32_t kind);
    bool writeSprite(const DrawSetup& setup, const Particle& p, const JxVector3& world, uint32_t color,
                     uint8_t* out) const;
    bool buildPolygon(const DrawSetup& setup, const Particle& p, const JxVector3& world, uint32_t color,
                      uint8_t* out, JxVector3& sortPosition) const;

    Particle* mpParticleTop = nullptr;
    rVertices* mpVertices = nullptr;
    rEffectList::TextureSet* mpTextureSet = nullptr;
    const uint8_t* mpMainBlock = nullptr;
    const uint8_t* mpParam = nullptr;
    const uint8_t* mpPlacement = nullptr;
    uint8_t mFlagBits = 0;
    uint32_t mSortGroup = 0;
};
