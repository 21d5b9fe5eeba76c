// cParticleGenerator: the base of every generator kind an effect unit plays (billboards, lines,
// polygons, models, ...), and the unit generator through which a unit-generator effect moves
// its child effects.
//
// A generator owns a fixed budget of particle records in the particle buffer its owner hands
// over (layoutWorkBuffer sizes it at init), keeps them on an active list (in emission order) and
// a free list, and runs one frame per update: flip the slot bits, update scale, world matrix,
// view culling and draw range, ask the emission state machine for a count, allocate and
// initialise that many particles (placement, initial motion, fade), then move every live
// particle with the mover of its move type and fade it by its blend kind. Concrete kinds call
// the base operations first and rely on this order. Its own work buffer (emission direction,
// generator motion data, what the kind asks for) is allocated once by allocBuffers and freed by
// the destructor.
//
// Threads: the frame step, post-update and late update run on the thread that moves the owner;
// draws of the same generator never overlap them. No lock is taken.
#pragma once

#include <cstdint>

#include "engine/effect/particle_manager.h"
#include "engine/effect/particle_placement.h"

class cDraw;
class cPrim;
class rVertices;
class KeyCurveCursor;

class cParticleGenerator : public cParticleManager {
    JX_DECLARE_CLASS(cParticleGenerator)
public:
    // Generator flag bits (mGenFlags).
    static constexpr uint32_t kGenCurrentSlot = 0x100;
    static constexpr uint32_t kGenPreviousSlot = 0x200;
    static constexpr uint32_t kGenFreeOnDestroy = 0x400;
    static constexpr uint32_t kGenUnitAxes = 0x1000;
    static constexpr uint32_t kGenMotionPrepared = 0x4000;

    cParticleGenerator();
    // Frees the live particles when asked to, then the work buffer.
    ~cParticleGenerator() override;

    bool init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) override;
    // Links the buffer's records into the free list.
    bool setParticleBuffer(void* buffer) override;
    void start() override;
    void rewind() override;
    void stop() override;
    void kill(bool forced) override;
    void preUpdate() override;
    uint32_t getParticleMax() const override { return mParticleMax; }
    uint32_t getParticleCount() const override { return mParticleCount; }
    bool allocBuffers() override;
    void updateScale() override;
    void translate(const JxVector3& displacement) override;
    bool update() override;
    void postUpdate() override;
    void lateUpdate() override { doNothing(); }
    bool isVisible(cDraw* context) override;
    // Initialises a new particle: placement, initial motion and fade; false frees it.
    virtual bool initParticle(Particle* particle, EmitContext* context);
    // Moves every live particle and fades it; false when none is left.
    virtual bool moveParticles();

    // Particle lists.
    Particle* allocParticle(uint32_t emitIndex);
    // Releases p to the free list; answers the particle that followed it on the active list.
    Particle* freeParticle(Particle* p);
    void freeAllParticles();
    // Clears the in-use bit and ends a live linked unit.
    void releaseParticle(Particle* p);

    // Buffers.
    // Lays out the particle buffer for work size w and kind-area size k; false when w rounds
    // to 0 or the layout overflows.
    bool layoutWorkBuffer(uint32_t workSize, uint32_t kindAreaSize);
    bool allocWorkBuffer(uint32_t extraBytes);
    void setupPointTables(uint32_t lineMode, uint32_t pointsPerParticle, bool enabled, uint32_t offset);
    void drawGeneratorRandomVector();
    // The prepare / refresh of the generator motion data outside the frame step.
    void prepareExtraData(bool skipStep);

    // Per-particle side records.
    MotionWork* getMotionWork(const Particle* p) const {
        return reinterpret_cast<MotionWork*>(static_cast<uint8_t*>(mpParticleBuffer) + mMotionOffset +
                                             size_t{p->index} * mMotionSize);
    }
    void* getFadeRecord(const Particle* p) const {
        return static_cast<uint8_t*>(mpParticleBuffer) + mFadeOffset + size_t{p->index} * mFadeSize;
    }
    EmitDirection* getParticleEmitDirection(const Particle* p) const;
    Particle* getParticleAt(uint32_t index) const;

    // Late re-synchronisation of one particle (post-update).
    void updateParticleExtra(Particle* p);
    // The particle's travel direction: its emitter velocity normalised (as it is when shorter
    // than 1.1920929e-7), w 0.
    JxVector3 travelDirection(const Particle* p) const;
    // While the generator runs, every live particle's two direction slots take its travel
    // direction (the post-update of the polygon, light-shaft and model kinds).
    void alignDirectionsToVelocity();
    // Re-lays the points of every particle flagged for it (line kinds).
    void reemitFlaggedParticles(const uint8_t* shapeRecord);

    // Settings helpers of the line kinds' starts.
    void applyLineAxisWord(const uint8_t* shapeRecord);
    void applyLineModeWord(const uint8_t* shapeRecord);
    // A draw-mode word into the mode word: bits 0-3 to 20-23 (axis), 4-7 to 16-19 (rotation
    // order), 8-11 to 24-27 (travel axis); a travel axis other than 6 (none) sets the per-frame
    // flag 0x4000 (mFrameFlags), which every particle then carries in the low half of its flag
    // word, so that a path particle takes the direction of its first step at birth. The record
    // forms read the word at byte 96 and at byte 48 of the record.
    void applyDrawModeBits(uint32_t word);
    void applyDrawModeWord(const uint8_t* record) { applyDrawModeBits(loadDrawModeWord(record, 96)); }
    void applyDrawModeWordOf(const uint8_t* record) { applyDrawModeBits(loadDrawModeWord(record, 48)); }
    static uint32_t loadDrawModeWord(const uint8_t* record, uint32_t at);

    uint32_t currentSlotBit() const { return (mGenFlags >> 8) & 1; }
    uint32_t previousSlotBit() const { return (mGenFlags >> 9) & 1; }
    Particle* getActiveHead() const { return mpActiveHead; }
    Particle* getFreeHead() const { return mpFreeHead; }

    // Emission and curves (B)
    void resetEmission();
    // Particles to emit this frame: the counted machine, and the single-shot one.
    uint32_t emitCount();
    uint32_t emitOnce();
    bool updateEmitDirection();
    // Thinning by particle volume (0 and 1), with the skip count and carry of mEmitFlags.
    uint32_t thinEmission(uint32_t n);
    // mEmitTimer for the next emission phase, and for the next interval (true when non-zero).
    void nextDuration();
    bool nextInterval();
    // True unless the main block names an emission-count curve that does not lie in the list.
    bool checkEmissionCurve() const;
    // The particle curve time (getCurveTime) one frame back for sources other than 0.
    uint32_t getCurveTimePrev(const struct KeyCurve* curve, const Particle* p) const;
    // A particle's rotation-and-scale matrix (fourth row zero): uniform scale, per-axis
    // scale, and per-axis scale with the joint-span stretch.
    JxMatrix44& buildParticleMatrix(JxMatrix44& out, uint32_t drawFlags, const JxVector3& angles,
                                    const JxVector3& direction, float scale) const;
    JxMatrix44& buildParticleMatrixScaled(JxMatrix44& out, uint32_t drawFlags, const JxVector3& angles,
                                          const JxVector3& direction, const JxVector3& scale) const;
    JxMatrix44& buildParticleMatrixModel(JxMatrix44& out, uint32_t drawFlags, const JxVector3& angles,
                                         const JxVector3& direction, const JxVector3& scale) const;
    const struct KeyCurve* mpCountCurve = nullptr;  // the checked emission-count curve, or null
    uint16_t sampleMainRange(uint32_t field);
    void endCycle();
    void beginEmission(bool thinning);
    const struct KeyCurve* findEmissionCurve() const;



    // Motion and fades (D)
    void initParticleMotion(Particle* p, MotionWork* m, EmitContext* c);
    void moveFollow();
    void moveAccel();
    void moveDamped();
    void moveStrip();
    void movePolyline();
    void moveCurve();
    void moveLine();
    void moveCustom();
    void moveOrbit();
    void moveAccelSimple();
    void moveDampedSimple();
    void moveOrbitSimple();
    bool stepFollow(Particle* p, MotionWork* m, bool resync);
    bool stepCustom(Particle* p, MotionWork* m, bool resync);
    void resyncFree(Particle* p, MotionWork* m);
    void resyncOrbit(Particle* p, MotionWork* m);
    void fadeEnvelope();
    void fadeKeyed();
    void fadeDelayed();
    void fadeCycle();
    // Initial motion: the common head, then the move type's initialiser. The path initialisers
    // answer the particle flag bits they add.
    void initMotionCommon(MotionWork* m, EmitContext* c);
    void initFollow(Particle* p, MotionWork* m, EmitContext* c);
    void initAccel(Particle* p, MotionWork* m, EmitContext* c);
    void initDamped(Particle* p, MotionWork* m, EmitContext* c);
    void initAccelSimple(Particle* p, MotionWork* m, EmitContext* c);
    void initDampedSimple(Particle* p, MotionWork* m, EmitContext* c);
    void initOrbitOffset(Particle* p, MotionWork* m, EmitContext* c);
    uint32_t initStrip(Particle* p, MotionWork* m, EmitContext* c);
    uint32_t initPolyline(Particle* p, MotionWork* m, EmitContext* c);
    uint32_t initCurve(Particle* p, MotionWork* m, EmitContext* c);
    uint32_t initLine(Particle* p, MotionWork* m, EmitContext* c);
    // A travel direction from Euler angles: the generator's axis turned in its rotation order
    // (mirrored for a mirrored spawn), blended with `blend` by the particle flags 0x0080 and
    // 0x0100, scaled by the joint and, without flag 0x0200, turned by its rotation rows.
    JxVector3 calcDirection(const JxVector3& angles, const JxVector3& blend, uint32_t flags);
    // Per-particle steps; false ends the particle.
    bool stepAccel(Particle* p, MotionWork* m);
    bool stepDamped(Particle* p, MotionWork* m, bool collide);
    bool stepAccelSimple(Particle* p, MotionWork* m);
    bool stepDampedSimple(Particle* p, MotionWork* m);
    bool stepOrbit(Particle* p, MotionWork* m);
    bool stepOrbitSimple(Particle* p, MotionWork* m);
    bool stepStrip(Particle* p, MotionWork* m, bool resync);
    bool stepPolyline(Particle* p, MotionWork* m, bool resync);
    bool stepCurve(Particle* p, MotionWork* m, bool resync);
    bool stepLine(Particle* p, MotionWork* m, bool resync);
    bool stepOrbitOffset(Particle* p, MotionWork* m, bool collide);
    // One frame of a particle that is not on the lists.
    bool stepParticle(Particle* p, MotionWork* m);
    // True when the motion block holds the fields and curves of the move type within its
    // `available` bytes.
    bool checkMotionData(size_t available) const;



    // Birth, volumes, collision, attach points (E)
    // Birth place and direction of a new particle; false rejects it (no surface found, or the
    // entry's placement data is unusable).
    bool placeParticle(Particle* p, MotionWork* m, EmitContext* c);
    JxVector3* calcBirthDirection(JxVector3* out, const JxVector3& local);
    // Picks and evaluates the attach point of the attach kind into the context's attach
    // record; true when point and normal are in world space.
    bool pickAttachPoint(EmitContext* c, JxVector3* point, JxVector3* normal, uint32_t emitIndex);
    // Probes the collision world through pos along the birth direction or the joint's y axis;
    // false when no surface is found.
    bool placeOnSurface(JxVector3* pos, JxVector3* local, JxVector3* dir, bool hasDir);
    JxVector3* sampleEmitVolume(JxVector3* out, uint32_t emitIndex, uint32_t kind, uint32_t division,
                                const ValueRange3& extents, uEffect* source);
    JxVector3* sampleEmitVolumeCurve(JxVector3* out, uint32_t emitIndex, uEffect* source);
    // The next random float of the source effect's counter, or of counter A without one.
    float randomFloatFrom(uEffect* source);
    // Main block volume curve and the texture set's vertex resource, or null.
    const uint8_t* getVolumeCurve() const;
    const rVertices* getVertices() const;
    // True when what the placement, attach and collision code follows inside the entry (volume
    // curve, vertex sets, point and triangle indices, collision block and hit records) lies
    // within [begin, end) and fits the attach kind; begin null: no list bounds are known.
    bool checkBirthData(const uint8_t* begin, const uint8_t* end) const;
    // checkBirthData against the list body, once; the answer is kept.
    bool isBirthDataValid();

    bool initPointAttach(AttachPoint* a, JxVector3* pos, JxVector3* normal, uint32_t emitIndex);
    void initStripAttach(AttachPoint* a, uint32_t emitIndex);
    bool initTriangleAttach(AttachPoint* a, JxVector3* pos, JxVector3* normal, uint32_t emitIndex);
    // Position (local space with the offset added: false; world space: true) and direction.
    bool evalPointAttach(const AttachPoint* a, JxVector3* pos, JxVector3* dir);
    bool evalEdgeAttach(const AttachPoint* a, JxVector3* pos, JxVector3* dir);
    bool evalStripAttach(const AttachPoint* a, JxVector3* pos, JxVector3* dir);
    bool evalSmoothAttach(const AttachPoint* a, JxVector3* pos, JxVector3* dir);
    bool evalTriangleAttach(const AttachPoint* a, JxVector3* pos, JxVector3* dir);
    // The evaluation of the main block's attach kind.
    bool evalAttach(const AttachPoint* a, JxVector3* pos, JxVector3* dir);

    // The motion block's collision block, or null.
    const uint8_t* getCollisionBlock() const;
    // One frame's collision test of a moving particle: old position, this frame's displacement,
    // the new position (in/out) and the next frame's displacement (in/out; reflected on a
    // bounce). Answers the COLLIDE_ bits.
    uint32_t collideParticle(MotionWork* m, const JxVector3& old, const JxVector3& disp, JxVector3* pos, JxVector3* vel);
    uint32_t collideGround(MotionWork* m, const JxVector3& old, const JxVector3& disp, JxVector3* pos, JxVector3* vel);
    uint32_t collideWorld(MotionWork* m, const JxVector3& old, const JxVector3& disp, JxVector3* pos, JxVector3* vel);
    uint32_t bounceParticle(MotionWork* m, const JxVector3& contact, const JxVector3& normal, const JxVector3& disp,
                            float radius, bool sphere, JxVector3* pos, JxVector3* vel);
    uint32_t stopParticle(MotionWork* m, const JxVector3& contact, const JxVector3& normal, float radius, bool sphere,
                          JxVector3* pos);
    // Starts a hit effect unit of the owner's class at the contact point.
    void spawnHitEffect(rEffectList* list, uint32_t index, float value, const JxVector3& pos, const JxVector3& normal,
                        uint32_t modeA, uint32_t modeB);

    uint8_t mBirthCheck = 0;  // 0 not checked, 1 valid, 2 refused

private:
    uint32_t pickAttachIndex(uint32_t emitIndex, uint32_t count);
    bool attachOnModel() const;
    float drawVolumeSpread(uint32_t emitIndex, uint32_t kind, uint32_t division, uEffect* source);
    void startHitEffect(rEffectList* list, const uint8_t* record, float defaultValue, const JxVector3& pos,
                        const JxVector3& normal);

public:



    // Per-particle parameters, patterns, culling, draw helpers (F)
    // Per-particle parameters (random factors from counter B, in a fixed order).
    void initParticleSize(Particle* p);
    void updateParticleSize(Particle* p);
    float initParticleScale(Particle* p, float minimum);
    // False when the rate step was held at the minimum.
    bool updateParticleScale(Particle* p, float minimum);
    // The same steps with the size or scale curve prepared once for a loop over the particles.
    KeyCurveCursor getSizeCurve() const;
    KeyCurveCursor getScaleCurve() const;
    void updateParticleSize(Particle* p, KeyCurveCursor& sizeCurve);
    bool updateParticleScale(Particle* p, float minimum, KeyCurveCursor& scaleCurve);
    void updateParticleRotation(Particle* p, uint32_t curveOffset, float damping);
    void stepParticleVector(Particle* p, JxVector3* out, const JxVector3& previous, JxVector3* delta,
                            uint32_t curveOffset, float damping);
    void initParticleVectorPair(Particle* p, JxVector3* value, JxVector3* delta, const float valueRanges[6],
                                const float deltaRanges[6], uint32_t curveOffset);
    // UV scroll record at `position` inside the particle, from the descriptor in the particle
    // block; true when a curve read every frame holds its keys.
    bool initParticleVec2Param(Particle* p, const uint8_t* descriptor, uint32_t position);
    void updateParticleFloatParam(Particle* p, const uint8_t* descriptor, uint32_t position);
    // The first (second) colour pair from the two words at `pair` of the particle block.
    void takeFirstColors(const uint8_t* pair);
    void takeSecondColors(const uint8_t* pair);
    uint32_t* pickPrimaryColor(uint32_t* out);
    uint32_t* pickSecondaryColor(uint32_t* out);
    void pickVariation(Particle* p);
    uint32_t getLODLevel(const cDraw* context) const;
    void bindPrimTexture(cPrim* batch) const;
    // Texture patterns.
    void calcPatternPlayback(Particle* p, struct PatternSetup* out);
    uint32_t pickPatternStart(uint32_t word) const;
    // False when a stop-at-end pattern ran out.
    bool updatePatternFrame(Particle* p, struct cFrameCounter* counter, float random);
    const class rEffectAnim* getPatternResource() const;
    // Draw helpers.
    void setDrawMaterial(cPrim* batch) const;
    bool fetchDrawParam(struct ParticleDrawParam* out, const ParticleDrawParam* source) const;
    int32_t getDrawPriority(const cDraw* context, cPrim* batch) const;
    int32_t getDepthPriority(const cDraw* context) const;
    void getEmitDirection(JxVector3* out, float t) const;
    // The alpha factor of the faded formats for every particle (the generator's distance and
    // direction), or `alpha` when the record (flag 4) fades each particle on its own; the eye
    // position in `eye`.
    uint32_t fadeFactor(const cDraw* context, const ParticleDrawParam& fade, uint32_t alpha, JxVector3* eye) const;
    // One particle's alpha factor at `at`, by its own emission direction, or the generator's
    // when the particles keep no direction records.
    uint32_t particleFadeFactor(const Particle* p, const JxVector3& at, const JxVector3& eye,
                                const ParticleDrawParam& fade, uint32_t alpha) const;
    // The end of a GPU billboard draw into the generator's context: the texture and the grid of
    // the pattern entry named by particle block byte 0x52 (without one, the whole texture as one
    // frame), then one draw of `pushed` records keyed by the block's priority byte, its pass
    // word at 0x50 and the draw word.
    void submitGpuBillboards(cDraw* context, uint32_t pushed) const;
    void fadeColor(uint32_t* out, uint32_t colour, float f) const;
    // True when what the steps above follow from the particle block lies inside the list: the
    // first `blockBytes` bytes of the block, its size, scale and pattern curves and its
    // colour-tone and draw parameter records. Kinds call it from init; true without a block.
    bool checkParticleParameters(uint32_t blockBytes) const;
    // True when a curve of `keySize`-byte keys at `offset` from the particle block (0: none)
    // lies inside the list with ascending key times.
    bool checkParticleCurve(uint32_t offset, uint32_t keySize) const;
    // A particle block curve at `offset` (0: none) and the one whose u16 offset lies at `at`.
    const struct KeyCurve* getParticleCurve(uint32_t offset) const;
    const KeyCurve* getParticleCurveAt(uint32_t at) const;

    // The point record the billboard kinds attach (position offset, colour bytes 16-18, floats
    // at 20 and 24); null when the kind has none.
    const uint8_t* mpPointRecord = nullptr;



    // Line shapes (the kind area and records: particle_line_shape.h).
    // The particle's kind area: mWorkStride bytes into its record.
    uint8_t* getKindArea(Particle* p) const { return reinterpret_cast<uint8_t*>(p) + mWorkStride; }
    // Lays a newborn particle's points out by its shape kind (after initParticle and the copy of
    // the shape word).
    void emitByShape(Particle* p, const uint8_t* shapeRecord, const EmitContext* context);
    void emitTrail(Particle* p);
    void emitTemplate(Particle* p, const uint8_t* record);
    void emitRootedTrail(Particle* p, const uint8_t* record, const EmitContext* context);
    void emitRope(Particle* p, const uint8_t* record);
    void emitSegment(Particle* p, const uint8_t* record);
    void emitJitterSegment(Particle* p, const uint8_t* record);
    void initSegment(Particle* p, struct SegmentState* state, const uint8_t* record);
    void rollJitter(Particle* p, const uint8_t* record);
    // Point layouts: the current slot's offsets, and the previous slot's too with `both`.
    void layTrailPoints(Particle* p, bool both);
    void layTemplatePoints(Particle* p, const uint8_t* record, bool both);
    void laySegmentPoints(Particle* p, const uint8_t* record, bool both);
    void layJitterSegmentPoints(Particle* p, const uint8_t* record, bool both);
    // One update step of a line particle after it moved; false ends it (a rate-driven segment
    // length ran out).
    bool updateEmitterShape(Particle* p, const uint8_t* shapeRecord);
    void updateTrail(Particle* p);
    void updateTemplate(Particle* p, const uint8_t* record);
    void updateRootedTrail(Particle* p, const uint8_t* record);
    void updateRope(Particle* p, const uint8_t* record);
    bool updateSegment(Particle* p, const uint8_t* record);
    bool updateJitterSegment(Particle* p, const uint8_t* record);
    bool updateSegmentLength(Particle* p, struct SegmentState* state, const uint8_t* record);
    // Chain shapes (kind 5) by line mode.
    void initChainTether(Particle* p, const uint8_t* record);
    void initChainArc(Particle* p, const uint8_t* record);
    void initChainJitterArc(Particle* p, const uint8_t* record);
    void initChainStraight(Particle* p, const uint8_t* record);
    void updateChainTether(Particle* p, const uint8_t* record);
    void updateChainArc(Particle* p, const uint8_t* record);
    void updateChainJitterArc(Particle* p, const uint8_t* record);
    // True when the shape word and its record fit: the record's bytes (template points
    // included) lie within [record, end), the particle record's kind area holds the kind's
    // state, and the chain modes that divide by n - 1 have n >= 2. Line kinds call it from init.
    bool checkEmitterShape(uint32_t shapeWord, const uint8_t* record, const uint8_t* end) const;
    // Initial vectors: a vector and its per-frame delta from ranges or a vec3 curve.
    void initParticleVectorRanged(Particle* p, JxVector3* value, JxVector3* delta, const ValueRange3& ranges,
                                  const ValueRange3& deltaRanges, uint32_t curveOffset);
    void initParticleRotation(Particle* p, const ValueRange3& ranges, const ValueRange3& deltaRanges,
                              uint32_t curveOffset);
    // Euler angles turning the alignment axis onto the particle's travel direction, or those of
    // the owner joint's orientation.
    JxVector3* calcAlignEuler(JxVector3* out, const Particle* p) const;

    // Strip paths, strands and point chains of the line kinds.
    // Base move type 3: the strip's cumulative length table (full: the first frame).
    void updateStripPath(bool full);
    // The length table and its entry count (null and 0 without one), and the kept points of a
    // followed strip (null when the strip is not followed).
    const float* getStripLengthTable() const;
    uint32_t getStripLengthEntries() const;
    const JxVector3* getStripKeptPoints() const;
    // Strands (rope particles, the generator strand, cloth). The caller has set the strand's
    // flags (type, point count, root ramp, one bit and read time per curve present). anchorPos
    // is the anchor's world position (cloth: ignored), particleDir a unit travel direction,
    // particleDrawFlags the particle's draw-flag bits 0x80 and 0x100 (generator strand: 0).
    void initStrand(struct Strand* strand, const struct StrandParams* params, const JxVector3& anchorPos,
                    const JxVector3& particleDir, uint32_t particleDrawFlags);
    void stepStrand(Strand* strand, const StrandParams* params, const JxVector3& anchorPos,
                    const JxVector3& particleDir, uint32_t particleDrawFlags);
    // Base move type 4: the strand after the random vector, null without motion data.
    Strand* getGeneratorStrand() const;
    void initGeneratorStrand();
    void stepGeneratorStrand();
    void shiftExtraPoints(const JxVector3& displacement);
    bool stepPathResync(Particle* p, MotionWork* m, uint32_t moveType);

    // Point chains of the chain-shaped line particles (particle_point_chain.h).
    // Bytes of the point tables for the budget (entries and storages, a multiple of 16); 0 for
    // line modes without a chain.
    uint32_t getPointTableBytes(uint32_t lineMode, uint32_t pointsPerParticle) const;
    // The particle's entry, null without point tables.
    struct PointTableEntry* getPointTableEntry(const Particle* p) const;
    // The chain's anchor carried by the joint's second matrix.
    JxVector3 getChainAnchor(const Particle* p) const;
    const uint8_t* getKindArea(const Particle* p) const { return reinterpret_cast<const uint8_t*>(p) + mWorkStride; }
    // Rebuild every live particle's chain by line mode 0 (tether), 1 (arc), 2 (jittered arc), 3
    // (straight); shapeRecord: the kind's chain record in its particle block.
    void updateLinePoints0(const uint8_t* shapeRecord);
    void updateLinePoints1(const uint8_t* shapeRecord);
    void updateLinePoints2(const uint8_t* shapeRecord);
    void updateLinePoints3();
    // Where the chain kinds (12 polyline, 13 textured line, 14 line) keep their shape kind, point
    // count, line mode and chain record; false for other kinds or without a particle block.
    struct ChainLayout {
        uint32_t shapeKind;
        uint32_t points;
        uint32_t lineMode;
        const uint8_t* shapeRecord;
    };
    bool getChainLayout(ChainLayout* out) const;
    // The chain kinds' extra step: the one line-mode pass of the frame, when the generator runs,
    // has live particles, point tables and a chain line mode.
    void updateChainPoints();
    // Translate helpers: both position slots of every live particle; those and the absolute
    // points of the particles' shape kind (the chain and strip kinds' translate).
    void shiftParticlePositions(const JxVector3& displacement);
    void shiftLinePoints(const JxVector3& displacement);
    // Every particle's own emission direction re-aimed at the joint's current rotation.
    void rotateParticleOffsets();
    // The generator's bound shapes (or the owner effect's); false when there are none.
    bool fillBoundShape(struct BoundShape* out) const;

    // Trail points and smoothing of the line kinds (particle_trail_points.h). Output records of
    // 64 (12), 16 or 32 bytes, positions only.
    void lerpParticlePoints12(const Particle* p, void* out, uint32_t n) const;
    void lerpParticlePoints16(const Particle* p, JxVector3* out, uint32_t n) const;
    void lerpParticlePoints32(const Particle* p, void* out, uint32_t n) const;
    void copyStoredPoints64(const Particle* p, void* out, uint32_t n) const;
    bool findPointBreak(const void* points, uint32_t segments, uint32_t out[2]) const;
    bool findPointBreak16(const JxVector3* points, uint32_t segments, uint32_t out[2]) const;
    bool findPointBreak32(const void* points, uint32_t segments, uint32_t out[2]) const;
    // The spread-out run of a trail moved to the front; its point count, 0 when nothing spread.
    uint32_t buildTrailPoints12(const Particle* p, void* out, uint32_t n) const;
    uint32_t buildTrailPoints16(const Particle* p, JxVector3* out, uint32_t n) const;
    uint32_t buildTrailPoints32(const Particle* p, void* out, uint32_t n) const;
    // Smoothed with r rows a segment; the buffer holds n + r (n - 1) records plus n 16-byte
    // points of scratch.
    uint32_t buildSmoothPoints12(const Particle* p, void* out, uint32_t n, uint32_t rows) const;
    uint32_t buildSmoothPoints16(const Particle* p, JxVector3* out, uint32_t n, uint32_t rows) const;
    uint32_t buildSmoothPoints32(const Particle* p, void* out, uint32_t n, uint32_t rows) const;
    uint32_t buildSmoothTrailPoints(const Particle* p, void* out, uint32_t n, uint32_t rows) const;
    uint32_t buildSmoothTrailPoints32(const Particle* p, void* out, uint32_t n, uint32_t rows) const;
    uint32_t buildSmoothStoredPoints(const Particle* p, void* out, uint32_t n, uint32_t rows) const;
    // The n points of a line kind's particle as 64-byte records: its stored chain (stored) or its
    // own trail, smoothed with `rows` rows a segment, cut at a break when asked. *produced is false
    // when the points are taken as they are (no rows, and stored or not cut). The count written.
    uint32_t gatherLinePoints64(const Particle* p, void* out, uint32_t n, uint32_t rows, bool stored, bool cut,
                                bool* produced) const;

private:
    template <class Lay>
    void forEachChain(Lay lay);
    void lerpPointsInto(const Particle* p, void* out, uint32_t stride, uint32_t n) const;
    uint32_t buildTrailPointsInto(const Particle* p, void* out, uint32_t stride, uint32_t n) const;
    uint32_t buildSmoothPointsInto(const Particle* p, void* out, uint32_t stride, uint32_t n, uint32_t rows) const;
    uint32_t buildSmoothTrailInto(const Particle* p, void* out, uint32_t stride, uint32_t n, uint32_t rows) const;

public:
    // Path evaluators: the world position of a path particle for position slot `slot`; they
    // answer PATH_END_REACHED at the path's end (strip, strand, line) or 0.
    uint32_t evalStripPath(MotionWork* m, JxVector3* out, uint32_t slot);
    uint32_t evalCurvePath(MotionWork* m, const JxVector3& curveValue, JxVector3* out);
    uint32_t evalLinePath(MotionWork* m, JxVector3* out, uint32_t slot);
    // `strandSlot` picks the strand's position array.
    uint32_t evalPolylinePath(MotionWork* m, JxVector3* out, uint32_t slot, uint32_t strandSlot);
    // An offset relative to the attach point `a`, turned onto its normal, in world space.
    JxVector3* evalAttachOffset(JxVector3* out, const AttachPoint* a, const JxVector3& offset);
    // The strip parameter of slot `slot` one frame on (travel or hop).
    void advanceStripParam(MotionWork* m, uint32_t slot);
    // Turns a path particle into a free one flying on along its last step `step`.
    void releaseFromPath(Particle* p, MotionWork* m, const JxVector3& step);
    // The strip length table in the motion data: `count` cumulative lengths (entries per point
    // x segments) of a strip of `points` points; false without motion data or when the table
    // does not fit the work buffer.
    // A straight strip's table holds one entry per segment whatever the entries per point.
    struct StripTable {
        const float* entries;
        uint32_t count;
        uint32_t perPoint;
        uint32_t points;
        bool closed;
        float total;
    };
    bool getStripTable(StripTable* out) const;
    // The path strip resource, and the point count of the motion block's strip (0 when the
    // resource or the strip is missing).
    const class rEffectStrip* getPathStrip() const;
    uint32_t getPathStripPoints() const;
    // The MOVE_CURVE position curve, or null.
    const KeyCurve* getPositionCurve() const;
    // The offset o of a path placed by the particle's attach point or at joint x ((origin + o)
    // x joint scale).
    JxVector3 placePathOffset(MotionWork* m, const JxVector3& o);

    Particle* mpActiveHead = nullptr;
    Particle* mpActiveTail = nullptr;
    Particle* mpFreeHead = nullptr;
    Particle* mpFreeTail = nullptr;
    uint32_t mSpawnStamp = 0;
    uint32_t mFadeOffset = 0;
    uint32_t mMotionOffset = 0;
    uint32_t mExtraOffset = 0;
    uint16_t mParticleMax = 0;
    uint16_t mParticleCount = 0;
    uint16_t mWorkStride = 0;
    uint16_t mStride = 0;
    uint16_t mFadeSize = 0;
    uint16_t mMotionSize = 0;
    uint16_t mExtraSize = 0;
    uint16_t mFrameFlags = 0;
    uint16_t mAttachJoint = 0;
    uint16_t mEmitTimer = 0;
    uint16_t mBirthParam = 0;
    uint8_t mBirthKind = 0;
    uint8_t mBirthFlags = 0;
    // Byte 0 LOD byte, 8-11 LOD type, 12-15 LOD bits, 16-19 rotation order, 20-23 shape axis,
    // 24-27 alignment axis type; the line kinds call it their mode word.
    union {
        uint32_t mLodWord = 0;
        uint32_t mModeWord;
    };
    uint32_t mGenFlags = kGenPreviousSlot;
    uint8_t mVariationBase = 0;
    uint8_t mVariationRange = 0;
    const uint8_t* mpMotionSub = nullptr;
    uint32_t mDrawState = 0;
    float mRandomScale = 1.0f;
    float mScale = 1.0f;
    JxMatrix44 mMatrix = JxMatrix44::identity();
    JxVector3 mScale3 = {1.0f, 1.0f, 1.0f, 0.0f};
    JxVector3 mForce = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector3 mRandomAxisScale = {1.0f, 1.0f, 1.0f, 0.0f};
    // The first colour pair (mpFirstColors: where the particle block holds it) and the second,
    // of the kinds that have one; the colour pick mode (the particle block's colour mode byte:
    // low nibble a random blend, 0x10 one factor per channel, 0x20 a random choice of the two).
    uint32_t mFirstColorA = 0x00FFFFFF, mFirstColorB = 0x00FFFFFF;
    uint32_t mSecondColorA = 0x00FFFFFF, mSecondColorB = 0x00FFFFFF;
    const uint8_t* mpFirstColors = nullptr;
    uint8_t mColorPickMode = 0;
    uint32_t mKindWords[2] = {0, 0};
    float mBlockPairA = 1.0f;
    float mBlockPairB = 0.0f;
    const uint8_t* mpBlockPair = nullptr;
    uint32_t mEmitFlags = 0;
    uint32_t mEmitted = 0;
    uint32_t mEmitFrames = 0;
    float mDurationAcc = 0.0f;
    float mIntervalAcc = 0.0f;
    uint16_t mCurveRandom = 0;
    uint16_t mRepeatLeft = 0;
    float mModelFactor = 0.01f;
    uint8_t* mpWorkBuffer = nullptr;
    EmitDirection* mpEmitDirection = nullptr;
    uint8_t* mpMotionData = nullptr;
    void* mpDrawRecord = nullptr;
    uint8_t* mpPointTables = nullptr;

private:
    void runMover();
    void runFade();
    void prepareMotionData(bool stepStrand);
};

// Bytes of the MotionWork record of a base move type: 0, 7: 64; 1, 4: 112; 2: 96; 3, 5: 144;
// 6: 128; 8: 160; any other: 0.
uint32_t getUnitMoveWorkSize(uint32_t moveType);
// Bytes of a line particle's kind area for n points, shape kind and line mode.
uint32_t calcExtraBufferSize(uint32_t points, uint32_t shapeKind, uint32_t lineMode);

// Euler angles (radians, w 0) of unit quaternion q in rotation order 0-5; zero for any other.
JxVector3* getEulerFromQuat(JxVector3* out, const JxVector4& q, uint32_t order);

// Emission and curves (B)
// The four-point curve of the effect-list data at x, in [0, 1].
float evalFourPointCurve(const uint8_t* curve, float x);
// A range record (u16 base, u16 range) sampled with word w: base + w mod (range + 1).
uint16_t sampleRangeU16(const uint8_t* range, uint32_t w);
