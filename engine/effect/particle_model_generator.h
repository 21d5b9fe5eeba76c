// cParticleGeneratorModel: the generator of kind 5. Every particle shows one primitive of the
// model its entry's texture set names, chosen by a frame that can run like a flip-book, posed by
// the particle's position, rotation, direction and scale vector, tinted by its colour, with its
// own texture-pattern and UV-scroll state.
//
// Unit mode (bit 16 of the block's mode word): every particle owns a synchronised model unit,
// made through createLinkedUnit at the first extra step after its birth and posed and tinted
// every step (ModelPose); the generator draws nothing itself. Batch mode (formats 5 and 30):
// the generator draws each particle's primitive of the set's model (rModel) itself, straight
// into the draw context as the base model draws its primitives (particle_model_draw.cpp): the
// rigid transform with the particle's matrix as world rows, the primitive's material with its
// colour block taken over by the particle's colour times its intensity, the alpha factor from
// the colour's alpha, one indexed draw with a depth key. Frames step through the model's
// primitives; a frame's primitive is the first with that parts number. Batch mode takes only
// models whose materials are all standard materials (allocBuffers refuses others).
//
// Threads: init, start and the steps (the extra step included) run on the owner's thread; the
// batch draws on the draw context's job thread, reading the particles and the model and
// writing only into the context.
#pragma once

#include <cstdint>

#include "engine/effect/particle_generator.h"
#include "engine/effect/particle_pattern.h"
#include "engine/effect/particle_point_chain.h"

class rModel;

// What a particle's model unit takes each step.
struct ModelPose {
    JxVector3 position;     // interpolated, w 0
    JxVector4 rotation;     // unit quaternion of the particle matrix's normalised rows
    JxVector3 scale;        // the lengths of its rows
    bool frameChanged;      // only the primitive of `primitive` stays visible
    uint32_t primitive;     // the particle's primitive index
    float alpha;            // interpolated colour alpha / 255
    bool colourChanged;     // the primitive's material takes `colour`
    JxVector3 colour;       // (r, g, b) / 255 x intensity / 256
    uint32_t drawFlags;     // the owner's with 8, 0x200, 4, 0x100 for frame flags 20, 21, 24, 25
    uint32_t drawNumber;    // the owner's ten view bits
    float drawFloats[8];    // the owner's view alphas x alpha
    int32_t sortBias;       // owner bias + block word 288, clamped
    bool lightOn;           // with the owner's light group (effects have none yet: off)
    bool boundValid;
    BoundShape bound;
};

// The part of a model unit the generator writes to.
class ModelUnitReceiver {
public:
    virtual ~ModelUnitReceiver() = default;
    // Once, when the unit is made: the set's model, the block's draw word, the pass value and
    // whether the joint is mirrored.
    virtual void setupModel(cResource* model, uint32_t drawWord, uint32_t pass, bool mirrored) = 0;
    virtual void poseModel(const ModelPose& pose) = 0;
};

class cParticleGeneratorModel : public cParticleGenerator {
    JX_DECLARE_CLASS(cParticleGeneratorModel)
public:
    static constexpr uint8_t kFormatBatch = 5;
    static constexpr uint8_t kFormatBatchFaded = 30;
    static constexpr uint8_t kFormatUnits = 55;
    enum : uint32_t {
        kParamFlags = 0x02,          // byte: bit 0 faded format
        kParamPriority = 0x03,       // byte
        kParamDrawWord = 0x08,       // u32
        kParamModeWord = 0x40,       // u32: bit 8 curves give rates; low byte the colour mode
        kParamColourCurve = 0x42,    // u16
        kParamFrameCurve = 0x44,     // u16
        kParamColours = 0x48,        // two u32
        kParamScale3 = 0x90,         // three (base, range)
        kParamScale3Rate = 0xA8,
        kParamScale3Damping = 0xC0,  // three floats
        kParamRotation = 0xD0,
        kParamRotationRate = 0xE8,
        kParamFrameWord = 0x100,     // u32: rotation order, travel axis, facing, frame base and range
        kParamFrameMax = 0x104,
        kParamFrameRate = 0x108,
        kParamFrameFlags = 0x10C,    // u32
        kParamPush = 0x110,
        kParamValue = 0x114,
        kParamRotationDamping = 0x118,
        kParamStretch = 0x11C,
        kParamSortBias = 0x120,      // s32
        kParamDrawRadius = 0x124,    // float: the radius of the sphere the batch draw lights
        kParamRotationCurve = 0x130,  // u16
        kParamScale3Curve = 0x132,   // u16
        kParamUvScroll = 0x134,      // u16
        kParamExtraRecords = 0x136,  // u16
        kParamPatternWord = 0x138,   // u32: bits 0-15 the pattern record, 20 start from the frame curve,
                                     //      24-27 extra records, 28-29 into the particle
        kParamPatternOption = 0x13A, // byte
        kParamFadeMode = 0x13C,      // u32
        kParamBytes = 0x140,
    };
    // Frame flags (block word 268).
    static constexpr uint32_t kFrameAnimate = 0x1;
    static constexpr uint32_t kFrameLoop = 0x2;
    static constexpr uint32_t kFrameBackwards = 0x4;
    static constexpr uint32_t kFrameEndAtLast = 0x8;
    static constexpr uint32_t kFrameRandomBackwards = 0x10;
    // spawnFlags of the kind.
    static constexpr uint32_t kStepFrameChanged = 0x1;
    static constexpr uint32_t kStepColourChanged = 0x2;
    static constexpr uint32_t kStepSkipFrame = 0x4;
    static constexpr uint32_t kStepFrameMoves = 0x8;
    static constexpr uint32_t kStepUvStepped = 0x10;
    static constexpr uint32_t kStepScale3Damped = 0x8000;
    static constexpr uint32_t kStepColourCurve = 0x20000;
    static constexpr uint32_t kStepPatternCurve = 0x80000;
    static constexpr uint32_t kStepScale3Curve = 0x800000;
    static constexpr uint32_t kStepFrameCurve = 0x1000000;
    static constexpr uint32_t kStepFrameRateCurve = 0x2000000;
    // The extra records' flags.
    static constexpr uint32_t kExtraMovesA = 0x800;
    static constexpr uint32_t kExtraMovesB = 0x1000;

    struct Body {
        PatternState pattern;
        JxVector3 scale3[2];      // the scale vector by slot
        JxVector3 scale3Rate;     // or its three curve factors
        uint32_t colour[2];       // by slot
        uint32_t baseColour;
        uint16_t colourSeed;
        uint16_t frameFlags;      // block half-word 268, bit 2 maybe added at random
        uint8_t patternOption;
        uint8_t pad;
        uint16_t uvOffset;        // of the UV-scroll block in the record, 0 none
        uint16_t extraOffset;     // of the first extra record, 0 none
        uint16_t frameKey;        // the key the frame gives before the model's lookup
        uint32_t word;            // bits 0-7 primitive, 8-9 extra records stepped, 10-11, 12-15
        float value;              // the per-particle value
        float frame;
        float frameRate;          // or the frame curve's factor
    };
    // An extra record (after the UV-scroll block).
    struct ExtraRecord {
        float values[4];  // A and B of slot 0, then of slot 1 (extraValue)
        float rateA, rateB;
        uint32_t flags;
        float damping;
    };
    static_assert(sizeof(ExtraRecord) == 32);
    static constexpr uint32_t kRecordSize = uint32_t(sizeof(Particle) + sizeof(Body) + 15) & ~15u;

    static Body* bodyOf(Particle* p) { return reinterpret_cast<Body*>(reinterpret_cast<uint8_t*>(p) + sizeof(Particle)); }
    static const Body* bodyOf(const Particle* p) {
        return reinterpret_cast<const Body*>(reinterpret_cast<const uint8_t*>(p) + sizeof(Particle));
    }
    // An extra record's value A or B (which 0 or 1) of slot `slot`.
    static float& extraValue(ExtraRecord* r, uint32_t which, uint32_t slot) { return r->values[2 * slot + which]; }

    // The base init, then the layout; false when the set names a resource that is not a model,
    // or the block, its curves, its pattern record, UV-scroll block or extra records do not lie
    // within the list.
    bool init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) override;
    void start() override;
    // Batch mode: false unless every material of the model is a standard material; then the
    // work buffer.
    bool allocBuffers() override;
    void translate(const JxVector3& displacement) override;
    void postUpdate() override;
    void lateUpdate() override { moveExtra(); }
    void draw(cDraw* context, uint32_t alpha, void* scratch) override;
    bool initParticle(Particle* p, EmitContext* c) override;
    bool moveParticles() override;
    // One particle's step; false ends it.
    bool updateParticle(Particle* p);
    void moveExtra();

    bool isUnitMode() const { return (mGenFlags & kGenFreeOnDestroy) != 0; }
    // The set's model; null when it names none.
    rModel* getModel() const;
    // The primitives the frames step through: the model's count (0 without a model).
    uint32_t getPrimitiveCount() const;
    // The primitive a frame key selects: the first whose parts number is the key (0 without a
    // model or without such a primitive).
    uint32_t findPrimitiveIndex(uint32_t key) const;

    // The batch builders (formats 5 and 30): every particle past the LOD mask as one primitive
    // of the model, posed by its matrix, tinted by its colour and intensity, its alpha x the
    // draw alpha (format 30: the draw-parameter fade instead, once or per particle).
    void drawModels(cDraw* context, uint32_t alpha);
    void drawModelsFaded(cDraw* context, uint32_t alpha);
    // What a batch draw fixes once: the model, the eye and camera, the push, the facing, the
    // sort bias; the lights of the model's sphere at the joint are bound. False when there is
    // nothing to draw with.
    struct ModelDraw {
        rModel* model = nullptr;
        JxVector3 eye = {0.0f, 0.0f, 0.0f, 0.0f};
        JxMatrix44 camera;  // aligned by the facing type once a draw
        JxVector3 up = {0.0f, 1.0f, 0.0f, 0.0f};
        uint32_t facing = 0;
        bool faceEye = false;   // frame flag 30: each model turned toward the eye
        bool cameraFirst = false;  // frame flag 29: camera x particle matrix
        float push = 0.0f;     // distance pushed away from the eye, 0 = off
        int32_t sortBias = 0;
        uint32_t lod = 0;
    };
    bool beginModelDraw(cDraw* context, ModelDraw* out) const;
    // The particle's matrix at the draw moment (row 3 its position, w 1) under a draw's settings.
    JxMatrix44 modelDrawMatrix(const Particle* p, const ModelDraw& draw) const;
    // Records one primitive of the model with world matrix m, colour (a r g b, alpha in the top
    // byte) and intensity x 256; false when nothing was recorded.
    bool drawModelPrimitive(cDraw* context, const ModelDraw& draw, uint32_t primitive, const JxMatrix44& m,
                            uint32_t colour, uint32_t intensity) const;
    uint32_t pickModelFrame();
    uint32_t pickPatternStartFrame(const uint8_t* patternRecord);
    void initFrame(Particle* p);
    // One frame step over `count` primitives; false ends the particle.
    bool stepFrame(Particle* p, uint32_t count);
    void initExtraRecords(Particle* p);
    void stepExtraRecords(Particle* p);
    ExtraRecord* getExtraRecord(Particle* p, uint32_t i) const;
    // The particle's model unit, made when it has none; null when none can be made.
    cUnit* createParticleModel(Particle* p);
    ModelPose makePose(const Particle* p) const;
    // The scale vector x the uniform scale, and the colour, at the draw moment.
    JxVector3 lerpModelScaledSize(const Particle* p) const;
    uint32_t lerpModelColor(const Particle* p) const;

private:
    void drawModelBatch(cDraw* context, uint32_t alpha, bool faded);
    const uint8_t* blockAt(uint32_t offsetField) const;
    const uint8_t* patternRecord() const;
    float frameCurveValue(const Particle* p, float r) const;
    void updateDirectionRecords();
};
