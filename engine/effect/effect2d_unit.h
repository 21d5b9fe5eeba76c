// uEffect2D: plays one rEffect2D as a screen-space effect. Every entry whose group and material
// bits match the unit's filters becomes a Generator with a private particle pool, all in one
// zero-filled allocation (the generator records, then the pools). The unit keeps its own clock:
// each late move turns the frame's delta time into whole steps at the effect's authored rate
// plus a fraction, runs every generator that many steps, and drawing interpolates between a
// particle's older and newest state copies by that fraction.
//
// Particles are fixed-size records (by shape kind) linked by pool index into a live and a free
// list. The common header comes first, then the shape kind's fields, then at the generator's
// offsets the chain, fade and motion records. All randomness comes from the particle random
// tables through each generator's own cursor, so a generator replays identically from the same
// start cursor; the range words of a kind block's shader-parameter record are refreshed into
// the generator (never into the shared resource).
//
// Threads: moves run on the thread of the unit's move line; drawing only reads. Random draws in
// "EventMode" go through the effect system's locked generator.
#pragma once

#include <cstdint>

#include "engine/core/vector_types.h"
#include "engine/model/coord_unit.h"
#include "engine/effect/frame_counter.h"

class rEffect2D;
class rModel;
class rTexture;
class JxPropertyList;
class cPrim;
namespace nDraw {
class Texture;
}

class uEffect2D : public uCoord {
    JX_DECLARE_CLASS(uEffect2D)
public:
    // A new unit from the class's allocator (the type record's creator).
    static JxObject* createInstance();
    // The largest generator block (records and particle pools) a unit allocates.
    static constexpr uint64_t kMaxGeneratorBuffer = 32u << 20;
    // The drawn points all pools of a unit may hold together (a sprite or model particle is one
    // point, a ribbon or line as many as it draws): sixteen times the largest default effect.
    // Pools asking more are cut, in entry order, to what is left of it.
    static constexpr uint32_t kMaxUnitPoints = 4096;

    // mControl bits.
    static constexpr uint16_t kFirstStep = 0x1;
    static constexpr uint16_t kSleepMode = 0x2;
    static constexpr uint16_t kSchedulerMode = 0x4;
    static constexpr uint16_t kEventMode = 0x8;
    static constexpr uint16_t kRestartFlag = 0x10;
    static constexpr uint16_t kFinishRequest = 0x20;
    static constexpr uint16_t kTimerControlMode = 0x100;
    static constexpr uint16_t kWorldPosMode = 0x200;
    static constexpr uint16_t kErrorGenerator = 0x1000;
    static constexpr uint16_t kErrorAlloc = 0x2000;
    static constexpr uint16_t kErrorResource = 0x4000;
    // mModeWord fields.
    static constexpr uint32_t kModeSetUp = 1u << 28;
    static constexpr uint32_t kModeRenderTarget = 1u << 29;

    static constexpr uint16_t kNone = 0xffff;  // no particle

    // Common particle header; the shape kind's fields follow at kHeaderSize.
    struct Particle {
        uint16_t prev, next;  // pool indices in the live or free list, kNone at the ends
        uint16_t slot;
        uint16_t sequence;
        uint16_t stepFlags;  // bit 0 die, 1 release hold, 2 fade active, 3 moved
        uint16_t state;      // bit 0 live, bit 1 newest copy, bit 2 older copy
        uint32_t animated;
        uint32_t age;
        uint32_t passWords[3][2];
        float pos[2][2];
        float sizeBase, sizeSpeed;
        float fadeFactor;
        int32_t alpha[2];
        int32_t alphaBase;
        float alphaRandom;

        uint32_t newest() const { return (state >> 1) & 1; }
        uint32_t older() const { return (state >> 2) & 1; }
        bool isLive() const { return (state & 1) != 0; }
    };
    static constexpr uint32_t kHeaderSize = 88;

    // Step flags.
    static constexpr uint16_t kStepDie = 0x1;
    static constexpr uint16_t kStepRelease = 0x2;
    static constexpr uint16_t kStepFade = 0x4;
    static constexpr uint16_t kStepMoved = 0x8;

    // Frame animation of kinds 0-2.
    struct FrameAnim {
        cFrameCounter counter;
        float frame[2];
        float random;
    };
    // Colours of the point-chain kinds 1-3: {head, tail} per state copy.
    struct ChainColors {
        uint8_t mode, count, kept0, kept1;  // the kept bytes: the gradients' parameters
        uint32_t ownTail;                    // bits 0-3 colour gradient type, 4-7 width gradient type
        uint32_t colors[2][2];
        uint32_t headBase, tailBase;
        uint16_t headRandom, tailRandom;
    };
    struct SpriteData {
        FrameAnim anim;
        float sizeX[2], sizeY[2];
        float rotation[2];
        uint32_t color[2];
        float scaleX, scaleY;
        float scaleSpeedX, scaleSpeedY;  // or the scale curve's random factors
        uint32_t baseColor;
        float rotationSpeed;  // or the rotation curve's random factor
        uint16_t colorRandom;
    };
    struct RibbonWidths {
        float head[2], tail[2];
        float headScale, headSpeed;  // speed or curve random
        float tailScale, tailSpeed;
    };
    struct RibbonData {
        ChainColors colors;
        FrameAnim anim;
        RibbonWidths widths;
    };
    struct LineData {
        ChainColors colors;
        FrameAnim anim;
    };
    // A model particle: one primitive of the slot's model turned and scaled in 3D. The drawing
    // byte's low four bits are the rotation order; the primitive frame picks the primitive by
    // parts number.
    struct ModelData {
        float rotation[2][4];  // x, y, z (radians), 0
        float scale[2][4];     // x, y, z, size
        uint32_t color[2];
        uint32_t baseColor;
        uint16_t colorRandom;
        uint16_t extraOffset;  // the texture-scroll record's offset in the particle, 0 = none
        float rotationSpeed[3];
        float scaleSpeed[3];
        float frame[2];  // primitive frame: current, previous
        uint8_t primitive;
        uint8_t drawingByte;
        uint16_t frameFlags;
        uint32_t drawingWord;
        float frameRate;    // or the frame curve's value when the curve gives the rate
        float frameRandom;  // the frame curve's random factor
    };

    class Generator;

    uEffect2D();
    ~uEffect2D() override;

    void registerProperties(JxPropertyList* list) override;
    uint64_t getSystemGroup() override { return 0x10; }
    void move() override;
    void moveLate() override;
    void draw(cDraw* context) override;
    bool getBoundingSphere(float* x, float* y, float* z, float* radius) override;
    const char* getTypeName() override;
    void shiftOrigin(const JxVector3& offset, uint32_t word) override;
    void updateWorldMatrix() override;

    virtual void setParentUnit(cUnit* unit);
    virtual bool isSleep() const { return (mControl & kSleepMode) != 0; }
    virtual void setSleep(bool on) { setControl(kSleepMode, on); }
    virtual bool isRestart() const { return (mControl & kRestartFlag) != 0; }
    virtual void setRestart(bool on) { setControl(kRestartFlag, on); }
    virtual bool isFollowingParent() const { return true; }
    virtual bool setupGenerators();
    virtual void releaseGenerators();
    // Hook after every birth and update of a generator whose hook mask is set; nothing here.
    virtual void onParticleUpdate(Generator* generator, const uint32_t* colors, uint32_t count, int32_t alpha,
                                  const float* position);
    // Motion kind 3: birth and step; the base behaves as motion kind 0.
    virtual void initParticleMotion(Generator* generator, Particle* particle, float* record, const float* offsetDir);
    virtual bool moveParticle(Generator* generator, Particle* particle, float* record);
    virtual bool canDrawToTargets(cDraw* context);

    void setResource(rEffect2D* resource);
    rEffect2D* getResource() const { return mpEffect2D; }
    void finish();
    void restart();
    void clear();
    void keepHoldOff();
    // Asleep in "SchedulerMode", else killed.
    void end();
    // True when entry i has an emission block whose group and material bits meet the filters.
    bool isEntryEnabled(uint32_t entry) const;
    // (capacity, particle size) of entry i; false when it has no emission block or an unknown
    // shape kind.
    bool getEntryPoolSize(uint32_t entry, uint32_t* capacity, uint32_t* particleSize) const;
    // Clear colour (r, g, b, a in 0..1) of render target 0, 1 or 2 in render-target mode.
    void getTargetClearColour(uint32_t target, float out[4]) const;
    // Distance alpha in 1/256 for a camera position.
    int32_t calcDistanceAlpha(const JxVector3& camera) const;

    uint16_t getControl() const { return mControl; }
    void setControl(uint16_t bits, bool on) { mControl = on ? uint16_t(mControl | bits) : uint16_t(mControl & ~bits); }
    uint32_t getEndType() const { return (mModeWord >> 20) & 0xf; }
    void setEndType(uint32_t v) { mModeWord = (mModeWord & ~(0xfu << 20)) | ((v & 0xf) << 20); }
    uint32_t getSizeAdjustType() const { return (mModeWord >> 24) & 0xf; }
    void setSizeAdjustType(uint32_t v) { mModeWord = (mModeWord & ~(0xfu << 24)) | ((v & 0xf) << 24); }
    uint32_t getKillNo() const { return mModeWord & 0xffff; }
    void setKillNo(uint32_t v) { mModeWord = (mModeWord & ~0xffffu) | (v & 0xffff); }
    uint32_t getPassCount() const { return (mModeWord >> 16) & 0xf; }
    bool isRenderTargetMode() const { return (mModeWord & kModeRenderTarget) != 0; }
    bool isSetUp() const { return (mModeWord & kModeSetUp) != 0; }
    Generator* getGenerator(uint32_t i) const;
    void setLifeFrame(uint32_t v);
    void setLoopFrame(uint32_t v);

    uint16_t mControl = kFirstStep;
    uint8_t mScenePass = 16;
    uint8_t mStepNum = 1;
    float mBaseFps;
    float mDeltaTimeCoef = 1.0f;
    uint32_t mTimer = 0;
    float mTimeInterpolationRate = 1.0f;
    int32_t mInterpolation256 = 256;
    uint32_t mDrawBuffSize = 0;
    uint32_t mDrawPriority = 0;
    uint16_t mLifeCount = 0;
    uint16_t mLoopFrame = 1;
    uint16_t mLifeFrame = 0;
    uint16_t mWaitFrame = 0;
    uint16_t mGeneratorNum = 0;
    uint16_t mGeneratorMoveNum = 0;
    uint32_t mGeneratorBuffSize = 0;
    uint8_t* mpGenerator = nullptr;
    rEffect2D* mpEffect2D = nullptr;
    uint32_t mGroupFlag = 0xffffffff;
    uint32_t mMaterialFlag = 0xffffffff;
    float mScreenPos[2] = {0.0f, 0.0f};
    uint32_t mModeWord;
    float mEffectScale = 1.0f;
    uint32_t mRTBaseMapColor = 0xff000000;
    uint32_t mRTNormalMapColor = 0xffffffff;
    uint32_t mRTMaskMapAlpha = 0;
    float mAlphaRate = 1.0f;
    // Colour textures: only the fourth, the intermediate target of the normal map, is made.
    nDraw::Texture* mpColorTexture[3] = {};
    nDraw::Texture* mpIntermediate = nullptr;
    // Depth targets, one per render-target texture of the resource (the fourth is never made).
    nDraw::Texture* mpScratchDepth[4] = {};

    // Normal-map filter techniques of filter kinds 1-4 and of every other kind, and the
    // technique of the target's mip pass.
    static constexpr uint32_t kNormalMapFilterTechniques[5] = {0xe33ed3e6, 0xbfe113e7, 0xfb82f3e8, 0xd4a943e9,
                                                               0x104ce3ea};
    static constexpr uint32_t kMipTechnique = 0xe8a143eb;
    static uint32_t getNormalMapFilterTechnique(uint32_t kind) {
        return kind >= 1 && kind <= 4 ? kNormalMapFilterTechniques[kind - 1] : kNormalMapFilterTechniques[4];
    }

private:
    // Drawing preparation of the set-up: pass count, scene pass and draw mode, clear colours.
    bool prepareDrawTargets();
    void releaseRenderTextures();
    // Drawing of a frame on the screen (normal mode) and into the render targets.
    void drawNormal(cDraw* context);
    void drawToTargets(cDraw* context);
    // The context's slice of the effect system's scratch memory of mDrawBuffSize bytes, or
    // null (also when none is needed).
    uint8_t* getDrawScratch(const cDraw* context) const;
    void onLifeEnd();
    bool followedUnitGone() const;
    // Frees the generator block and forgets the generators: counts, sizes and bit 28 cleared,
    // the kill number kept.
    void dropGeneratorBlock();
};

// One generator of a uEffect2D.
class uEffect2D::Generator {
public:
    // Most positions a particle is drawn at: itself and its wrapped copies, one on each side of
    // each axis and the four diagonal ones.
    static constexpr uint32_t kMaxWrapPositions = 9;
    // flags
    static constexpr uint16_t kSimulate = 0x1;
    static constexpr uint16_t kDraw = 0x2;
    static constexpr uint16_t kInitBit = 0x4;
    static constexpr uint16_t kCountCurve = 0x10;
    static constexpr uint16_t kAreaCurve = 0x20;
    static constexpr uint16_t kFinished = 0x8000;
    // state bits
    static constexpr uint8_t kHookMask = 0x0f;
    static constexpr uint8_t kToggleA = 0x10;
    static constexpr uint8_t kToggleB = 0x20;
    static constexpr uint8_t kSequenceSource = 0x40;
    static constexpr uint8_t kHold = 0x80;

    void init(uEffect2D* unit, uint32_t capacity, uint32_t particleSize, uint8_t* pool);
    // False when the slot is invalid, blocks are missing or the drawing scratch need exceeds the
    // effect system's slice.
    bool setup(uint32_t entry, uint32_t ordinal);
    void start();
    void resetTail();
    void reset();
    void finish();
    void freeAllParticles();
    void updatePosition();
    void copyColors();

    // One step; false once the generator has died.
    bool step();
    uint32_t emitCount();
    Particle* allocParticle(uint32_t sequence);
    // Frees a live particle; answers the next live one (or null).
    Particle* freeParticle(Particle* particle);
    bool initParticle(Particle* particle);
    void placeParticle(Particle* particle, float* offsetDir);
    uint32_t getCurveTime(const uint8_t* curve) const;
    uint32_t getParticleCurveTime(const uint8_t* curve, const Particle* particle) const;
    bool moveParticle(Particle* particle);
    uint32_t fadeColor(uint32_t color, float factor) const;
    void refreshKindRange();
    // False when a value the drawing reads (positions, sizes, rotation, frames, widths, chain
    // points) is not finite; such a particle ends.
    bool isDrawable(Particle* p) const;

    // Shape kinds.
    void initSprite(Particle* p);
    void initRibbon(Particle* p);
    void initLine(Particle* p);
    void initPlainLine(Particle* p);
    void initModel(Particle* p);
    bool updateModel(Particle* p);
    // The primitive frame of a step (the frame curve, or the rate with looping, stopping or
    // ending as the frame flags say) and the primitive of the new frame; false at an end.
    bool stepModelFrame(Particle* p, ModelData& d);
    // The slot's model (kind 4), or null.
    rModel* getModel() const;
    bool updateSprite(Particle* p);
    bool updateRibbon(Particle* p);
    bool updateLine(Particle* p);
    bool updatePlainLine(Particle* p);
    void initPassWords(Particle* p, uint32_t frameFlags);
    uint32_t initFrameAnimation(Particle* p, FrameAnim& anim);
    bool stepFrameAnimation(Particle* p, FrameAnim& anim);
    void initAlpha(Particle* p);
    void stepAlpha(Particle* p);
    void initSize(Particle* p);
    bool stepSize(Particle* p);
    uint32_t pickConstantColor();
    uint32_t pickTailColor();
    void initChainHead(Particle* p, ChainColors& c, FrameAnim* anim);
    void initChain(Particle* p, ChainColors& c);
    bool stepChain(Particle* p, ChainColors& c);
    void buildChainMatrix(Particle* p, const ChainColors& c, uint32_t copy);

    // Drawing of one pass: alpha in 1/256, pass 0-2, the scratch memory (may be null).
    void draw(cDraw* context, cPrim* batch, int32_t alpha, uint32_t pass, uint8_t* scratch);
    void drawSprites(cDraw* context, cPrim* batch, int32_t alpha, uint32_t pass);
    void drawPlainLines(cDraw* context, cPrim* batch, int32_t alpha, uint32_t pass, uint8_t* scratch);
    void drawRibbons(cDraw* context, cPrim* batch, int32_t alpha, uint32_t pass, uint8_t* scratch);
    void drawLines(cDraw* context, cPrim* batch, int32_t alpha, uint32_t pass, uint8_t* scratch);
    // Each live particle's primitive drawn with the 2D view's camera into a square of kind
    // block 0x110 pixels around its position.
    void drawModels(cDraw* context, cPrim* batch, int32_t alpha, uint32_t pass);
    // Line strips of lines and plain lines.
    void drawLineStrips(cDraw* context, cPrim* batch, int32_t alpha, uint32_t pass, uint8_t* scratch);
    // The particle's point list for drawing (points x (px, py), interpolated by t) written at
    // `out`, using `raw` for subdivision; the count (0: nothing to draw).
    uint32_t getDrawPoints(Particle* p, float px, float py, float* out, float* raw) const;
    // Screen position of the generator's origin (x, y) and its depth (z).
    void getScreenOrigin(const cDraw* context, float out[3]) const;
    // Position scales and the size scale for the context's viewport.
    void getSizeAdjust(const cDraw* context, float* px, float* py, float* s) const;
    void getLineSizeAdjust(const cDraw* context, float* px, float* py) const;
    // Wrap period (width, height) for the context.
    void getWrapSize(const cDraw* context, float out[2]) const;
    // Positions to draw for a particle at (x, y) with the bounding rectangle (left, top, right,
    // bottom): the wrapped copies minus `offset`, then the position itself minus the offset;
    // the count (at most kMaxWrapPositions).
    uint32_t getWrapCopies(const float position[2], const float offset[2], const float wrap[2],
                           const float rect[4], float out[kMaxWrapPositions][2]) const;
    // Sort priority of the generator; negative: nothing is drawn.
    int32_t getSortPriority() const;

    // Reading.
    Particle* particle(uint16_t index) const {
        return index == kNone ? nullptr : reinterpret_cast<Particle*>(pool + size_t(index) * particleSize);
    }
    template <class T>
    T& kindData(Particle* p) const {
        return *reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(p) + kHeaderSize);
    }
    float* chainRecord(Particle* p) const { return reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(p) + shapeOffset); }
    uint8_t* fadeRecord(Particle* p) const { return reinterpret_cast<uint8_t*>(p) + fadeOffset; }
    float* motionRecord(Particle* p) const { return reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(p) + motionOffset); }
    Particle* firstLive() const { return particle(liveHead); }
    Particle* nextOf(const Particle* p) const { return particle(p->next); }
    uint32_t getRange(uint32_t i) const { return rangeWords[i]; }

    uEffect2D* owner;
    uint16_t ordinal;
    uint16_t entry;
    uint16_t flags;
    uint16_t particleSize;
    uint16_t capacity;
    uint16_t liveCount;
    uint16_t touched;
    float rotation[4][4];
    float worldOrigin[4];
    float translation[2];
    const void* slot;  // rEffect2D::Slot
    uint8_t emissionMode, shapeKind, fadeKind, motionKind;
    const uint8_t* emission;
    const uint8_t* kind;
    const uint8_t* fade;
    const uint8_t* motion;
    uint32_t cursor;
    uint16_t startCursor;
    uint16_t startDelay;
    uint16_t shapeOffset, fadeOffset, motionOffset;
    uint8_t state;
    uint8_t stateBits;
    uint16_t liveHead, liveTail;
    uint16_t freeHead, freeTail;
    uint8_t* pool;
    uint32_t passWords[3];
    // Emission schedule.
    uint32_t emissionFrame;
    uint16_t countdown;
    uint16_t burstsLeft;
    uint32_t emitted;
    uint32_t emissionSteps;
    float burstRamp, pauseRamp;
    uint32_t countRandom;
    uint8_t colorFlags;
    uint32_t colors[2];
    uint32_t secondColors[2];
    const uint8_t* colorRecord;
    const uint8_t* secondColorRecord;
    uint32_t wrapFlags;
    // Range of the shader-parameter record (words 2 and 3), refreshed every step.
    uint32_t rangeWords[2];

private:
    uint32_t nextWord();
    float nextFloat();
    uint16_t sampleRange(const uint8_t* record);
    float ranged(const uint8_t* block, uint32_t at);
    const uint8_t* curveIn(const uint8_t* block, uint32_t offset) const;
    uint16_t phaseLength(uint32_t at, float* ramp);
    void burstEnd();
    void initFade(Particle* p);
    bool updateFade(Particle* p);
    void initMotion(Particle* p, const float* offsetDir);
    uint32_t randomPick(uint32_t c0, uint32_t c1, uint32_t flagsLow);
    void initColor(Particle* p, uint32_t* base, uint16_t* random, uint32_t curveOffset, uint32_t animBit, bool tail);
    uint32_t stepColor(Particle* p, uint32_t* base, uint16_t random, uint32_t curveOffset, uint32_t animBit) const;
    bool stepWidth(Particle* p, float* scale, float speed, uint32_t curveOffset, uint32_t animBit, uint32_t speedBit);
    void initWidth(Particle* p, float* scale, float* speed, uint32_t at, uint32_t curveOffset, uint32_t animBit,
                   uint32_t speedBit);
    void advanceCopies(Particle* p);
};

// The world matrix of a model particle: the diagonal scale matrix times the Euler rotation of
// `rotation` in `order` (makeEulerRotationMatrix's orders).
JxMatrix44 buildModelMatrix(const JxVector3& scale, const JxVector3& rotation, uint32_t order);

// Wraps a screen coordinate into a period m (see the drawing's wrap rule).
float wrapCoordinate(float v, float m);
// Per byte older + (((newest - older) x t256) >> 8), modulo 256.
uint32_t lerpColor(uint32_t older, uint32_t newest, int32_t t256);

// Trims a point list to its moving range: from the first point more than 0.1 (squared) from
// its successor to the next point within 0.1 of its successor (or the last), moved to the
// front; the count left, 0 when nothing moves.
uint32_t findMovingRange(float* points, uint32_t count);
// (c - 1) x s + c points through the c points (x, y pairs) with s subdivisions per segment.
uint32_t subdividePoints(float* out, const float* points, uint32_t count, uint32_t subdivisions);

// True when the world point's projected depth, through the view-projection matrix of the
// context the batch is bound to, lies outside [0, 1]; false without a bound context.
bool isOutsideDepthRange(const cPrim* batch, const JxVector3& point);

// Scratch bytes the drawing of a point-chain kind needs for a point word (0 for no points).
uint32_t effect2dDrawNeed(uint32_t pointWord);
// Points a particle of the shape kind draws with the kind block (at least 1): the vertices of a
// ribbon's or line's chain, 1 for sprites and models.
uint32_t effect2dParticlePoints(uint32_t shapeKind, const uint8_t* kindBlock);
// Bytes per particle for shape, fade and motion kinds with the kind block (null: no block);
// 0 for an unknown shape kind.
uint32_t effect2dParticleSize(uint32_t shapeKind, uint32_t fadeKind, uint32_t motionKind, const uint8_t* kindBlock);
