// uLight: abstract base of every light unit and the protocol through which the scene system and
// the drawing code use lights.
//
// Each frame move flips the constant-block selector and moveLate fills the now-current block
// (48 floats: registers 0-11) and its approximate twin, sets the shader handles of the light's
// shading variant and, for bounded lights, the world box and sphere. apply binds the light as
// light n (0-7) of the draw being prepared; addApproximateLighting gives the light's
// second-order spherical-harmonic contribution for a receiving sphere. Lights with a shader
// handle own a light volume (light_volume.h) that draws them in the deferred passes.
//
// Light flag word (mLightFlags):
//   bits 0-7   attribute byte: kAttrFadeOut, kAttrApproximateOnly, kAttrNegative, 0x08, 0x40,
//              kAttrCameraRelative, kAttrLimitRange
//   bits 8-13  light kind (LightKind)
//   bit 14     bounded: a world sphere and box, the light tree, drawn through a volume
//   bit 15     selector of the current constant blocks
//   bit 16     approximate variant disabled
//   bits 17-31 priority (127 by default)
//
// The scene system is reached through a link it installs (setSceneLink): every light adds
// itself to the scene registry when constructed and removes itself (and its tree node) when
// destroyed. Without a link lights work alone (tests, tools).
//
// Threads: a light's move phases touch only the light (game thread or one job thread). The
// blocks recorded by draws are read after the frame was recorded; a frame writes only the block
// its selector names, the other stays with the previous frame's commands.
#pragma once

#include <cstdint>

#include "engine/core/vector_types.h"
#include "engine/framework/unit.h"

class cDraw;
class cLightVolume;
class cSceneShadow;
class rTexture;
struct JxOBB;

// Second-order spherical harmonics of one light, three channels of 12 floats (red at 0, green
// at 12, blue at 24), coefficients 0-8 in the first nine floats of each channel.
struct LightSH {
    float c[36];
};

class uLight : public cUnit {
    JX_DECLARE_CLASS(uLight)
public:
    enum LightKind : uint32_t {
        kKindNone = 0,
        kKindInfinite = 1,
        kKindPoint = 2,
        kKindSpot = 3,
        kKindAmbient = 4,
        kKindCapsule = 5,
        kKindCuboid = 6,
    };

    static constexpr uint32_t kAttrFadeOut = 0x01;
    static constexpr uint32_t kAttrApproximateOnly = 0x02;
    static constexpr uint32_t kAttrNegative = 0x04;
    static constexpr uint32_t kAttrKindDefault = 0x08;
    static constexpr uint32_t kAttrCameraRelative = 0x10;
    static constexpr uint32_t kAttrLocalDefault = 0x40;
    static constexpr uint32_t kAttrLimitRange = 0x80;

    static constexpr uint32_t kAttrMask = 0xff;
    static constexpr uint32_t kKindShift = 8;
    static constexpr uint32_t kKindMask = 0x3f;
    static constexpr uint32_t kBoundedBit = 1u << 14;
    static constexpr uint32_t kBufferBit = 1u << 15;
    static constexpr uint32_t kApproximateDisableBit = 1u << 16;
    static constexpr uint32_t kPriorityShift = 17;
    static constexpr uint32_t kDefaultPriority = 127;

    // Draw-pass bits of the unit's pass word (mDrawMode) under which the volume draws.
    static constexpr uint32_t kDrawPassBits = 0x11;
    // The "SystemLight" unit group.
    static constexpr uint64_t kSystemGroup = 4;

    static constexpr uint32_t kConstantFloats = 48;
    // Lights a draw call can hold.
    static constexpr uint32_t kMaxLights = 8;

    // Shader-table entries of the per-light parameters of light n (entry + n).
    static constexpr uint32_t kSlotFunction = 1284;
    static constexpr uint32_t kSlotConstants = 519;
    static constexpr uint32_t kSlotProjection2D = 822;
    static constexpr uint32_t kSlotProjectionCube = 830;
    static constexpr uint32_t kSlotDeferredFunction = 1292;
    static constexpr uint32_t kSlotDeferredConstants = 527;

    // Handle of the approximate variant shared by infinite, point and spot lights (the spot
    // form).
    static constexpr uint32_t kApproxSpotHandle = 0x53349521;

    // Handle of a light's node in the scene system's light tree: tree index in the low 4 bits
    // of `tree`, the node (null: not in a tree).
    struct TreeHandle {
        uint32_t tree = 0;
        void* node = nullptr;
    };

    // What lights need of the scene system; installed by it (null: none).
    class SceneLink {
    public:
        virtual ~SceneLink() = default;
        virtual void addSceneUnit(cUnit* unit) = 0;
        virtual void removeSceneUnit(cUnit* unit) = 0;
        // Removes the node from its tree and clears the handle; nothing for an empty handle.
        virtual void removeTreeNode(TreeHandle* handle) = 0;
        // Sets the light-group constant of the context from the group byte.
        virtual void setLightMaskConstant(cDraw* context, uint32_t value) {
            writeLightMaskConstant(context, value);
        }
        // The shadow unit that draws the light's shadow into the context: an active, enabled
        // shadow of the context's view mapped to the light (none: the light is unshadowed).
        virtual cSceneShadow* findLightShadow(const cDraw* context, const uLight* light) {
            (void)context;
            (void)light;
            return nullptr;
        }
    };
    static void setSceneLink(SceneLink* link);
    // The light-group constant (block 517): a new block whose first float is value / 255, made
    // only when the current one holds another value.
    static void writeLightMaskConstant(cDraw* context, uint32_t value);
    static SceneLink* getSceneLink();

    // Where lights hanging on a joint of another unit read its world matrix (translation in
    // row 3); false when the unit has no such joint. Installed by the model system (null:
    // lights keep their own positions).
    using JointSource = bool (*)(cUnit* unit, int32_t joint, JxMatrix44* out);
    static void setJointSource(JointSource source);

    uLight();
    ~uLight() override;

    void registerProperties(JxPropertyList* list) override;
    uint64_t getSystemGroup() override { return kSystemGroup; }
    // Flips the constant-block selector.
    void move() override;
    // The common tail of every light's late move: the range-box registers and the volume.
    void moveLate() override;
    // Draws the light through its volume (when the unit's second draw bit is set).
    void draw(cDraw* context) override;
    // The world sphere; false for an unbounded light.
    bool getBoundingSphere(float* x, float* y, float* z, float* radius) override;
    // Kind 1 unbounded, 0 bounded; order 255 - the low 8 bits of the priority.
    void getSceneKind(uint32_t* group, uint32_t* priority) override;
    // The same pair through the unit's virtual operation.
    void getSceneUnitKind(uint32_t* kind, uint32_t* order) { getSceneKind(kind, order); }

    // The light's spherical-harmonic contribution for a receiver bounded by `sphere` (centre
    // x, y, z, radius), overwriting `out`; false when the light adds nothing (base).
    virtual bool addApproximateLighting(cDraw* context, const float sphere[4], LightSH* out);
    // Binds the light as light n (0-7) of the draw being prepared.
    virtual void apply(cDraw* context, uint32_t n, bool approximate);
    // Range box: 16 matrix floats (rows 0-2 rotation, row 3 origin), extent x, y, z and 0;
    // false (nothing copied) unless kAttrLimitRange is set. The base has none.
    virtual bool getRangeOBB(float out[20]);
    virtual void setRangeOBB(const float box[20]);

    // The volume fitting the light's class and bounds; null when allocation fails.
    static cLightVolume* createLightVolume(uLight* light);

    // --- flag word ---------------------------------------------------------------------------
    uint32_t getAttr() const { return mLightFlags & kAttrMask; }
    // Stores the byte; 0x08 is dropped while the light has no kind.
    void setAttr(uint32_t attr);
    uint32_t getKind() const { return (mLightFlags >> kKindShift) & kKindMask; }
    void setKind(uint32_t kind) {
        mLightFlags = (mLightFlags & ~(kKindMask << kKindShift)) | ((kind & kKindMask) << kKindShift);
    }
    bool isBounded() const { return (mLightFlags & kBoundedBit) != 0; }
    void setBounded(bool on) { setFlag(kBoundedBit, on); }
    uint32_t getBufferIndex() const { return (mLightFlags >> 15) & 1; }
    bool getApproximateDisable() const { return (mLightFlags & kApproximateDisableBit) != 0; }
    void setApproximateDisable(bool on) { setFlag(kApproximateDisableBit, on); }
    uint32_t getPriority() const { return mLightFlags >> kPriorityShift; }
    void setPriority(uint32_t priority) {
        mLightFlags = (mLightFlags & ((1u << kPriorityShift) - 1)) | (priority << kPriorityShift);
    }
    bool getLimitRangeEnable() const { return (mLightFlags & kAttrLimitRange) != 0; }
    void setLimitRangeEnable(bool on) { setFlag(kAttrLimitRange, on); }

    // --- per-frame results ------------------------------------------------------------------
    // The current blocks (the ones this frame's late move writes and draws bind).
    float* getConstants() { return mConstants[getBufferIndex()]; }
    const float* getConstants() const { return mConstants[getBufferIndex()]; }
    float* getApproxConstants() { return mApproxConstants[getBufferIndex()]; }
    const float* getApproxConstants() const { return mApproxConstants[getBufferIndex()]; }
    uint32_t getShaderKey() const { return mShaderKey; }
    uint32_t getApproxShaderKey() const { return mApproxShaderKey; }
    const JxVector3* getAABB() const { return mAABB; }
    const float* getSphere() const { return mBoundingSphere; }
    cLightVolume* getVolume() const { return mpVolume; }
    rTexture* getProjectionTexture() const { return mpProjectionTexture; }
    // Takes a reference on the new texture and releases the old one.
    void setProjectionTexture(rTexture* texture);

    uint32_t mLightFlags = 0;
    uint32_t mGroup = 1;
    float mBalance = 0.0f;
    float mShadowWeight0 = 1.0f;
    float mShadowWeight1 = 0.0f;
    int32_t mMode = 0;
    JxVector3 mColor = {1.0f, 1.0f, 1.0f, 0.0f};
    TreeHandle mTreeNode;

protected:
    void setFlag(uint32_t bit, bool on) { mLightFlags = on ? (mLightFlags | bit) : (mLightFlags & ~bit); }
    // mColor, negated for a negative light.
    JxVector3 signedColor() const;
    // The colour scale of mode 3 and the approximate blocks: 1 - |mBalance| x 0.5.
    float balanceScale() const;
    // Registers 0-2 of the current block: (position, weight 0), (second, weight 1),
    // (colour, mBalance + 1).
    void writeCommonRegisters(const JxVector3& first, const JxVector3& second,
                              const JxVector3& colour);
    // Registers "ShadowGroup0" and "ShadowGroup1".
    void registerShadowGroups(JxPropertyList* list);
    // Registers "mpProjectionTexture" (a texture resource; other resources are refused).
    void registerProjectionTexture(JxPropertyList* list);
    // Registers the "LimitRange" page: the "LimitRangeEnable" accessor and the range box.
    void registerRangeBox(JxPropertyList* list, JxOBB* box);
    // Clears `unit` when it is no longer born or active; then its joint matrix, false when
    // there is no unit or joint.
    static bool jointMatrix(cUnit*& unit, int32_t joint, JxMatrix44* out);
    // The rotation of the projected texture and of the cuboid cube-map light's box from angles
    // about x, y and z (rows 0-2, row 3 = (0, 0, 0, 1)).
    static JxMatrix44 projectionRotation(const JxVector3& angles);
    // View x projection x the clip-to-texture bias with the given wrap, into registers 8-11.
    void writeProjection(const JxMatrix44& view, const JxMatrix44& projection, float wrap);
    // Block B = block A with register 2 scaled to colour x balanceScale().
    void copyApproxBlock(const JxVector3& colour);
    // With kAttrApproximateOnly: both handles 0 and the common tail; true when it ran.
    bool approximateOnlyTail();
    // The shading handle; in mode 3 register 2 takes colour x balanceScale().
    void setShading(uint32_t handle, const JxVector3& colour);
    // The engine's directional projection of one light into the three channels of `out`.
    static void directionalSH(const JxVector3& direction, const JxVector3& colour, LightSH* out);

    float mConstants[2][kConstantFloats] = {};
    float mApproxConstants[2][kConstantFloats] = {};
    uint32_t mShaderKey = 0;
    uint32_t mApproxShaderKey = 0;
    JxVector3 mAABB[2] = {};
    float mBoundingSphere[4] = {};
    rTexture* mpProjectionTexture = nullptr;
    cLightVolume* mpVolume = nullptr;
};
