// sScene: the scene system. Knows every scene unit (lights, shadow maps, shadow regions, fogs,
// tone-map controls and winds) and applies what touches a draw to the draw context.
//
// Registry: units register in their constructors (addSceneUnit, up to half the capacity; the
// rest are silently left out) and leave in their destructors. Once a frame update() sorts the
// registry by (kind, order, address) into one range per kind and keeps two bounding-volume
// trees current: local lights (kind 0) by their bounding sphere and point and line winds
// (kind 7) by their box. With mUseBVH off the queries scan the kind ranges instead.
//
// Per-draw application: fog, tone map, shadow maps and slots, lights (as eight shader slots or
// as a spherical-harmonic sum) and winds, each ending in constant blocks and slot bindings on
// the context. A unit takes part only when the unit system finds it drawable and the context's
// view (0-9) has its bit in the unit's view mask.
//
// Resources (scene_resources.cpp): the system textures, the approximate-lighting texture with
// its slots, the unit meshes, the per-frame defaults and the texture-quality options.
//
// Threads: the registry, the trees and the lighting slots change under the system lock (units
// register from job threads, models take lighting slots in their moves); the queries read
// without the lock while the units draw, relying on no registration during drawing.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/property_values.h"
#include "engine/framework/system.h"
#include "engine/render/draw_context.h"
#include "engine/render/scene_tree.h"
#include "engine/render/scene_unit.h"

class cResource;
class cUnit;
class rTexture;
namespace nDraw {
class Texture;
class VertexBuffer;
}  // namespace nDraw

class sScene : public cSystem, public cDraw::SystemTextures, public uLight::SceneLink {
    JX_DECLARE_CLASS(sScene)
public:
    static constexpr uint32_t kDefaultCapacity = 2048;
    static constexpr uint32_t kMaxLights = 8;
    static constexpr uint32_t kMaxWinds = 8;
    static constexpr uint32_t kLightTree = 0;
    static constexpr uint32_t kWindTree = 1;
    // A light's flag word: bounded (local, kept in the light tree).
    static constexpr uint32_t kLightBounded = 0x4000;

    // Shader constant buffers and parameters the application writes.
    enum Slot : uint32_t {
        kSlotFogA = 1221,
        kSlotFogB = 1228,
        kSlotFogC = 1201,
        kSlotToneMap = 353,
        kSlotToneMapCode = 993,
        kSlotLightFunction = 1284,    // + light number
        kSlotLightTexture2D = 822,    // + light number
        kSlotLightTextureCube = 830,  // + light number
        kSlotLightDeferred = 1292,    // + light number
        kSlotLightGroups = 696,
        kSlotLightMask = 517,
        kSlotSHCode = 1261,
        kSlotSHCodeNone = 1262,
        kSlotAmbientCube = 861,
        kSlotAmbient = 516,
        kSlotWind = 503,
        kSlotWindDirectional = 1141,
        kSlotWindPoint = 1142,
        kSlotWindLine = 1143,
        kSlotWindDirectionalOn = 1138,
        kSlotWindPointOn = 1139,
        kSlotWindLineOn = 1140,
        kSlotWindCode = 1145,
        kSlotWindCodeNone = 1146,
        kSlotTest = 350,
        kSlotTestTexture = 794,
        kSlotFrameFlags = 584,
        kSlotOutputCode = 982,
        kSlotOutputCodeSrgb = 983,
        kSlotLightingCurrent = 820,
        kSlotLightingPrevious = 821,
        kSlotLightingCoords = 512,
        kSlotLightingData = 513,
        kSlotLightingPrevData = 514,
        kSlotLightingData2 = 515,
    };

    // Approximate lighting: 16 rows of 28 slots; a slot holds 12 entries of 3 texels.
    static constexpr uint32_t kLightingRows = 16;
    static constexpr uint32_t kLightingSlotsPerRow = 28;
    static constexpr uint32_t kLightingEntriesPerSlot = 12;
    static constexpr uint32_t kLightingTexelsPerSlot = 36;
    static constexpr uint32_t kLightingSlotBytes = kLightingTexelsPerSlot * 16;
    static constexpr uint32_t kLightingWidth = 1024;
    static constexpr uint32_t kRowFull = 0xfffffff;
    static constexpr uint32_t kNoSlot = 0xffffffffu;
    static constexpr uint32_t kMaxTextureInfos = 128;

    // The textures the scene system owns, by their number in getSystemTexture (the light
    // volumes bind number 25, the compare texture; numbers without a texture answer null).
    enum SystemTexture : uint32_t {
        kTexFont = 0,
        kTexDefaultCube = 1,
        kTexDetailFont = 2,
        kTexWhite = 3,
        kTexGrey = 4,
        kTexClear = 5,
        kTexNoise = 6,
        kTexDither = 7,
        kTexSphereMap = 8,
        kTexAxisCube = 9,
        kTexFaceCodeCube = 10,
        kTexFaceCoordCube = 11,
        kTexCompare = 25,
        kSystemTextureCount = 32,
    };
    enum Mesh : uint32_t { kMeshSphere3, kMeshSphere2, kMeshBox, kMeshCone, kMeshQuad, kMeshCount };

    // Names of the bits of the scene units' group masks, for editing.
    struct GroupBitName {
        const char* name;
        uint32_t value;
    };

    // One texture-type shader parameter, for editing and display.
    class TextureInfo : public JxObject {
        JX_DECLARE_CLASS(TextureInfo)
    public:
        void registerProperties(JxPropertyList* list) override;
        bool mEnable = true;
        const char* mName = "";
        uint32_t mIndex = 0;
    };

    // A light or wind list of a query.
    struct LightList {
        uLight* lights[kMaxLights + 1];
        uint32_t count;
    };

    // The type record's creator: capacity 2048.
    sScene();
    // The registry holds `capacity` entries (of which half are used). The resources are made
    // when the render system runs; the options are registered when the application runs.
    explicit sScene(uint32_t capacity);
    ~sScene() override;

    static sScene* getInstance() { return sInstance; }

    void registerProperties(JxPropertyList* list) override;
    // Clears the lighting slots and written masks, drops every tree node and empties the
    // registry (the units are not told).
    void clearAll() override;
    // Sorts the registry and keeps the trees current.
    void update() override;
    // Both trees shift their bounds.
    void shiftOrigin(const JxVector3& offset, uint32_t word) override;

    // --- registry ---------------------------------------------------------------------------
    void addSceneUnit(cUnit* unit) override;
    void removeSceneUnit(cUnit* unit) override;
    // Takes a unit's node out of its tree (a tree left empty is reset) and clears the handle.
    void removeTreeNode(SceneTreeHandle* handle) override;
    uint32_t getUnitNum() const { return mUnitNum; }
    uint32_t getCapacity() const { return mCapacity; }
    cUnit* getUnit(uint32_t i) const { return i < mUnitNum ? mppUnits[i] : nullptr; }
    // The sorted range of a kind: first index and count.
    uint32_t getKindFirst(uint32_t kind) const {
        return kind < kSceneKindCount ? mRange[kind].first : 0;
    }
    uint32_t getKindCount(uint32_t kind) const {
        return kind < kSceneKindCount ? mRange[kind].count : 0;
    }
    const cSceneTree& getTree(uint32_t index) const { return index ? mWindTree : mLightTree; }
    // The sort key of a unit: kind in bits 28-31, order in 20-27, address bits 4-23 below.
    static uint32_t sortKey(cUnit* unit);
    // Kind and order of a unit (kind 9 for one neither born nor active).
    static void sceneKindOf(cUnit* unit, uint32_t* kind, uint32_t* order);

    // --- per-draw application -----------------------------------------------------------------
    void applyFog(cDraw* context, uint32_t mask);
    void applyToneMap(cDraw* context);
    bool applyShadow(cDraw* context, uint32_t type);
    void applyShadows(cDraw* context, uint32_t typeMask, uint32_t max0, uint32_t max1,
                      const void* receiver);
    void clearShadowSlots(cDraw* context);
    cUnit* findShadowFor(cUnit* unit);
    // The first shadow map in range order that is drawable, of the context's view, enabled and
    // mapped to the light; its shadow type and priority do not choose.
    cSceneShadow* findLightShadow(const cDraw* context, const uLight* light) override;
    // More than one enabled shadow of the larger shadow type; shadows mapped to a light are
    // not counted.
    bool hasSeveralShadows();
    // At most kMaxLights lights (capacity is capped there).
    uint32_t collectLights(LightList* out, uint32_t view, uint32_t mask, uint32_t capacity,
                           const SceneSphere& sphere);
    void applyLights(cDraw* context, uint32_t mask, uint32_t capacity, const SceneSphere& sphere);
    void applyLightsToSphere(cDraw* context, uint32_t mask, uint32_t flags,
                             const SceneSphere& sphere);
    // At most kMaxWinds winds (capacity is capped there); `out` holds that many.
    uint32_t collectWinds(uint32_t capacity, const JxAABB& box, cUnit** out, uint32_t maskA,
                          uint32_t maskB);
    void applyWindsToBox(cDraw* context, uint32_t capacity, const JxAABB& box, uint32_t maskA,
                         uint32_t maskB, float scale, float directionalFactor, float localFactor);
    void setLightMaskConstant(cDraw* context, uint32_t value) override;

    // Receiver shadow slots are reset through the shadow system's operation (none: nothing).
    static void setShadowSlotClear(SceneShadowSlotClear clear) { sShadowSlotClear = clear; }

    // --- resources (scene_resources.cpp) ------------------------------------------------------
    void createSystemTextures();
    virtual void clearWrittenSlots();
    virtual void beginApproximateLighting();
    virtual void endApproximateLighting();
    virtual void beginFrameDraw(cDraw* context);
    // The render system's frame steps: frame begin (written masks), the switch after the
    // command halves swapped (the lighting textures turn), the end after the present, and the
    // main context's set-up at the start of recording.
    void beginFrame() { clearWrittenSlots(); }
    void switchFrame() { beginApproximateLighting(); }
    void endFrame() { endApproximateLighting(); }
    void setupDrawContext(cDraw* context) { beginFrameDraw(context); }

    uint32_t allocLightingSlots(uint32_t entries);
    void freeLightingSlots(uint32_t handle);
    float* lockLightingSlot(uint32_t handle);
    void applyApproximateLighting(cDraw* context, uint32_t handle);
    bool isLightingMapped() const { return mpMappedData != nullptr; }
    uint32_t getSlotBits(uint32_t row) const { return row < kLightingRows ? mSlotBitmap[row] : 0; }
    nDraw::Texture* getLightingTexture(uint32_t i) const { return mpLightingTextures[i % 3]; }

    // "GROUP_0" = 1 ... "GROUP_31" = 1 << 31, and the first 8 of them; each table ends with a
    // null name.
    virtual const GroupBitName* getGroupBitNames();
    virtual const GroupBitName* getShortGroupBitNames();
    virtual uint32_t getTextureDetail(const char* path);
    virtual uint32_t getTextureMipLimit(const char* path);

    nDraw::Texture* getSystemTexture(uint32_t index) override;
    nDraw::VertexBuffer* getMesh(uint32_t mesh) const {
        return mesh < kMeshCount ? mpMeshes[mesh] : nullptr;
    }
    uint32_t getMeshVertexCount(uint32_t mesh) const {
        return mesh < kMeshCount ? mMeshVertices[mesh] : 0;
    }
    uint32_t getTextureInfoCount() const { return mTextureInfoNum; }
    const TextureInfo& getTextureInfo(uint32_t i) const {
        return mTextureInfos[i < kMaxTextureInfos ? i : 0];
    }

    // Properties.
    bool mShowLightTree = false;
    bool mShowWindTree = false;
    int32_t mDebugView = -1;
    bool mWireFrame = false;
    int32_t mUberWindThreshold = 8;
    bool mUseApproximateLighting = false;
    bool mUseBVH = true;
    uint32_t mTextureDetail = 0;
    uint32_t mTextureMipLimit = 1;
    JxVector4 mTestParam = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector3 mTestPosition = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector3 mTestDirection = {0.0f, 1.0f, 0.0f, 0.0f};
    JxVector4 mTestColor = {1.0f, 1.0f, 1.0f, 1.0f};
    JxVector4 mDummyColor = {1.0f, 1.0f, 1.0f, 1.0f};
    float mTestType = 0.0f;

    // The test texture bound to parameter 794 (one reference held; null unbinds).
    void setTestTexture(rTexture* texture);
    rTexture* getTestTexture() const { return mpTestTexture; }

private:
    struct Range {
        uint32_t first;
        uint32_t count;
    };

    bool isDrawable(cUnit* unit, const cDraw* context) const;
    // The last unit of the kind's range that `accept` takes (with `arg`), drawable in the
    // context's view and drawn in one of its passes; null when none.
    cUnit* lastInPass(uint32_t kind, cDraw* context, bool (*accept)(cUnit*, uint32_t),
                      uint32_t arg);
    bool inView(cUnit* unit, uint32_t view) const;
    void sortRegistry();
    void updateTrees();
    void keepNode(cSceneTree& tree, SceneTreeHandle* handle, bool wanted, const JxAABB& box,
                  cUnit* unit, uint32_t index);
    // collectWinds; `byType` takes directional winds by type word 1 and puts type-2 winds first
    // (instead of the class tests); the three group sizes go to `groupCounts` when given. With a
    // context only the winds drawn into its viewport take part.
    uint32_t collectWindsFor(uint32_t capacity, const JxAABB& box, cUnit** out, uint32_t maskA,
                             uint32_t maskB, bool byType, uint32_t* groupCounts,
                             const cDraw* context);
    uint32_t selectShadows(const cDraw* context, uint32_t type, uint32_t max, const void* receiver,
                           cSceneShadow** out);

    // Resources.
    void createResources();
    void releaseResources();
    void registerOptions();
    void collectTextureInfos();
    void createMeshes();
    nDraw::Texture* loadSystemTexture(const char* path, rTexture** resource);
    void bindLightingSlotData(cDraw* context, uint32_t slot, const uint8_t* data, uint32_t slots);
    // Row, first slot and slot count of a handle; false for -1 or a handle outside the bitmap.
    static bool decodeSlots(uint32_t handle, uint32_t* row, uint32_t* first, uint32_t* count);

    static sScene* sInstance;
    static SceneShadowSlotClear sShadowSlotClear;

    // Registry.
    cUnit** mppUnits = nullptr;
    uint32_t mUnitNum = 0;
    uint32_t mCapacity = 0;
    Range mRange[kSceneKindCount] = {};
    cSceneTree mLightTree;
    cSceneTree mWindTree;

    // Approximate lighting.
    nDraw::Texture* mpLightingTextures[3] = {};  // current, previous, spare
    uint32_t mWrittenMask[kLightingRows] = {};
    uint32_t mSlotBitmap[kLightingRows] = {};
    uint8_t* mpMappedData = nullptr;
    const uint8_t* mpPrevMappedData = nullptr;
    uint32_t mRowPitch = 0;
    uint32_t mMappedRows = 0;
    // The rows written last frame, copied before the texture was unmapped (block 514 reads them).
    std::unique_ptr<uint8_t[]> mpPrevRows;
    uint32_t mPrevRowPitch = 0;
    uint32_t mPrevRows = 0;

    // System textures: loaded resources (holding a reference) and their textures (holding one
    // too), and the procedural textures (owned).
    rTexture* mpTextureResources[4] = {};
    nDraw::Texture* mpSystemTextures[kSystemTextureCount] = {};
    rTexture* mpTestTexture = nullptr;

    nDraw::VertexBuffer* mpMeshes[kMeshCount] = {};
    uint32_t mMeshVertices[kMeshCount] = {};

    TextureInfo mTextureInfos[kMaxTextureInfos];
    uint32_t mTextureInfoNum = 0;
};
