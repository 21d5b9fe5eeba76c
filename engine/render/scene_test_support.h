// Test helpers of the scene system: scene units of every kind that record what the scene
// system asks of them, a shader source with every slot the scene system writes, and a fixture
// with a unit system, a scene system and a draw context drawing view 0.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/framework/unit_system.h"
#include "engine/render/draw_test_support.h"
#include "engine/render/light.h"
#include "engine/render/scene_system.h"

namespace scene_test {

// Makes a unit active, drawn (both draw bits) into the views of `views` with draw-pass bits.
inline void makeDrawable(cUnit* unit, uint32_t views = 1, uint32_t passBits = 0xffff) {
    // The defaults draw the unit into view 0 alone (`views` is a bit mask, so 1 is bit 0) and set
    // the low 16 pass bits; pass 3 to cover views 0 and 1.
    unit->setState(cUnit::kStateActive);
    unit->setDrawFlag(true);
    unit->setDraw2Flag(true);
    unit->setDrawView(views);
    unit->mDrawMode = passBits;
}

// A light whose sphere, handles and SH contribution the test sets; records its applications.
class uSceneTestLight : public uLight {
    JX_DECLARE_CLASS(uSceneTestLight)
public:
    // Setting the sphere also marks the light bounded. makeGlobalLight skips this call, which is
    // the only difference in setup between its lights and those of makeLight.
    void setSphere(float x, float y, float z, float r) {
        mBoundingSphere[0] = x, mBoundingSphere[1] = y, mBoundingSphere[2] = z,
        mBoundingSphere[3] = r;
        setBounded(true);
    }
    void setHandles(uint32_t shaderKey, uint32_t approxKey = 0) {
        mShaderKey = shaderKey;
        mApproxShaderKey = approxKey;
    }
    // Keeps only the latest call: a second application overwrites the first, and appliedAs stays
    // -1 until one happens.
    void apply(cDraw*, uint32_t n, bool approximate) override {
        appliedAs = int32_t(n);
        appliedApproximate = approximate;
    }
    // A zero shValue reports no contribution and leaves `out` untouched. Otherwise every
    // coefficient is overwritten, not accumulated, so with shValue 0.25 they all read 0.25
    // whatever they held before.
    bool addApproximateLighting(cDraw*, const float*, LightSH* out) override {
        if (shValue == 0.0f) return false;
        for (float& c : out->c) c = shValue;
        return true;
    }
    int32_t appliedAs = -1;
    bool appliedApproximate = false;
    float shValue = 0.0f;
};

// A unit of a fixed kind and order.
template <uint32_t Kind>
class SceneTestUnit : public cUnit {
public:
    void getSceneKind(uint32_t* kind, uint32_t* order) override {
        *kind = Kind;
        *order = mOrder;
    }
    // SceneFixture::make hands the unit to the scene before returning it, so the order is still 0
    // at that point; a later change shows up the next time getSceneKind is called.
    uint32_t mOrder = 0;
};

class SceneTestFog : public SceneTestUnit<kSceneFog>, public cSceneFog {
public:
    uint32_t getFogMask() const override { return mask; }
    void setupFog(cDraw*) override { ++setups; }
    uint32_t mask = 1;
    int setups = 0;
};

class SceneTestToneMap : public SceneTestUnit<kSceneToneMap>, public cSceneToneMap {
public:
    void setupToneMap(cDraw*) override { ++setups; }
    int setups = 0;
};

class SceneTestShadow : public SceneTestUnit<kSceneShadow>, public cSceneShadow {
public:
    uint32_t getShadowType() const override { return type; }
    bool isShadowDisabled() const override { return disabled; }
    uint32_t getShadowPriority() const override { return priority; }
    // Compares addresses only, so a test can name one exact object as the sole accepted receiver.
    bool acceptsReceiver(const void* receiver) override { return !accepts || receiver == accepts; }
    // Packs both arguments into one number that a test can compare at once: slot 3 with flag 1
    // gives 31. The digits stay separable while flag is below 10.
    void bindShadow(cDraw*, uint32_t slot, uint32_t flag) override {
        bound = int32_t(slot * 10 + flag);
    }
    void bindShadowSlot(cDraw*, uint32_t slot) override { slots.push_back(slot); }
    bool isMappedToLight(const cUnit* light) const override { return light == mappedTo; }
    bool isLightShadow() const override { return mappedTo != nullptr; }
    uint32_t type = 0;
    bool disabled = false;
    uint32_t priority = 0;
    const void* accepts = nullptr;  // null: every receiver
    // Doubles as the switch for isLightShadow: null makes this a shadow that belongs to no light.
    const cUnit* mappedTo = nullptr;
    int32_t bound = -1;
    // Slots from bindShadowSlot in call order, repeats included; nothing clears the list between
    // draws.
    std::vector<uint32_t> slots;
};

class SceneTestRegion : public SceneTestUnit<kSceneShadowRegion>, public cSceneShadowRegion {
public:
    JxAABB getRegionBounds() const override { return bounds; }
    uint32_t getRegionGroup() const override { return group; }
    // The same factor comes back for any sphere, even one outside `bounds`, so the scene system's
    // own region selection decides where it takes effect.
    float getShadowFactor(const SceneSphere&) override { return factor; }
    JxAABB bounds{{-1, -1, -1, 0}, {1, 1, 1, 0}};
    uint32_t group = 0;
    float factor = 0.5f;
};

class SceneTestWind : public cUnit, public cSceneWind {
public:
    // Class and type are constructor arguments because getSceneKind depends on the class, which
    // must be settled before make registers the unit.
    SceneTestWind(WindClass c, uint32_t type) : windClass(c), type(type) {}
    // Order runs opposite to priority: priority 0 gives order 255 and priority 200 gives 55, so a
    // stronger wind has the smaller order.
    void getSceneKind(uint32_t* kind, uint32_t* order) override {
        *kind = windClass == kClassDirectional ? kSceneDirectionalWind : kSceneLocalWind;
        *order = 255u - priority;
    }
    WindClass getWindClass() const override { return windClass; }
    uint8_t getWindPriority() const override { return priority; }
    uint32_t getWindType() const override { return type; }
    uint32_t getWindGroup() const override { return group; }
    // The handle is a member of the unit, so the pointer is valid only while the unit lives.
    SceneTreeHandle* getTreeHandle() override { return &handle; }
    JxAABB getWindBounds() const override { return bounds; }
    void getWindParams(float out[3]) const override {
        out[0] = param0;
        out[1] = 2.0f;
        out[2] = 3.0f;
    }
    // The two vectors carry param0 in different components (x here, y in B) and differ in w, so a
    // mix-up of A and B shows in the result.
    JxVector4 getWindVectorA() const override { return {param0, 0.0f, 0.0f, 1.0f}; }
    JxVector4 getWindVectorB() const override { return {0.0f, param0, 0.0f, 2.0f}; }
    WindClass windClass;
    uint32_t type;
    uint8_t priority = 0;
    uint32_t group = 1;
    float param0 = 1.0f;
    JxAABB bounds{{-1, -1, -1, 0}, {1, 1, 1, 0}};
    SceneTreeHandle handle;
};

// 2048 slots; slot i's default is (0x1000 + i, i). Constant buffer 353 has the defaults 1-8.
class SceneTestShaders : public cDraw::ShaderSource {
public:
    static constexpr uint32_t kEntries = 2048;
    SceneTestShaders() {
        // The 0x1000 base keeps entry 0 distinct from a zeroed slot, and the value repeats the
        // index: entry 5 becomes (0x1005, 5). SceneFixture::isDefault checks this same encoding,
        // so change both together.
        for (uint32_t i = 0; i < kEntries; ++i) mDefaults[i] = {0x1000 + i, i};
        for (uint32_t i = 0; i < 8; ++i) {
            float v = float(i + 1);
            // Copies the bits of the float; a plain assignment would convert 1.0f to the integer 1
            // instead of storing its bit pattern.
            std::memcpy(&mConstants[i], &v, 4);
        }
    }
    uint32_t getEntryCount() const override { return kEntries; }
    const cDraw::ObjectSlot* getDefaultSlots() const override { return mDefaults; }
    const cDraw::Program* getProgram(uint32_t, uint32_t, const cDraw::ObjectSlot*, const uint32_t*,
                                     uint32_t, uint32_t) override {
        return nullptr;
    }
    const uint32_t* getConstantDefaults(uint32_t entry, uint32_t* words) const override {
        if (entry == 353) {
            *words = 8;
            return mConstants;
        }
        *words = 0;
        return nullptr;
    }

private:
    cDraw::ObjectSlot mDefaults[kEntries];
    uint32_t mConstants[8] = {};
};

// A unit system (units on line 0), the scene system, and a context drawing view 0.
class SceneFixture : public ::testing::Test {
protected:
    void SetUp() override {
        mUnits = std::make_unique<sUnit>();
        mScene = std::make_unique<sScene>(sScene::kDefaultCapacity);
        draw.setFrameMemory(&memory);
        draw.setShaderSource(&shaders);
        draw.begin(area.data(), uint32_t(area.size()));
        draw.setViewNumber(0);
    }
    // Each destroy call shrinks mOwned, which ends the loop. Units go newest first, while both
    // systems still exist.
    void TearDown() override {
        // As scene units leave in their destructors (lights do it themselves).
        while (!mOwned.empty()) destroy(mOwned.back());
        mScene.reset();
        mUnits.reset();
    }

    // A unit owned by the fixture, drawable in view 0.
    template <class T, class... A>
    T* make(A&&... args) {
        // The unit is in the unit system and drawable before the scene sees it. Lights are
        // recognised by their run-time type, and destroy makes the same test so that adding and
        // removing stay paired.
        T* unit = new T(std::forward<A>(args)...);
        EXPECT_TRUE(mUnits->addUnit(0, unit));
        makeDrawable(unit);
        mOwned.push_back(unit);
        if (!unit->getDTI()->isKindOf(&uLight::DTI)) mScene->addSceneUnit(unit);
        return unit;
    }
    // Sphere, priority and handles are set after make has registered the light, and the
    // approximate key becomes 0.
    uSceneTestLight* makeLight(float x, float y, float z, float r, uint32_t priority = 127,
                               uint32_t handle = 0xc1293518) {
        auto* light = make<uSceneTestLight>();
        light->setSphere(x, y, z, r);
        light->setPriority(priority);
        light->setHandles(handle);
        return light;
    }
    uSceneTestLight* makeGlobalLight(uint32_t priority = 127, uint32_t handle = 0x56272514) {
        auto* light = make<uSceneTestLight>();
        light->setPriority(priority);
        light->setHandles(handle);
        return light;
    }
    // Use this rather than deleting a unit directly: a pointer left in mOwned would be deleted
    // again by TearDown. The scene lets go of the unit before its memory is freed.
    void destroy(cUnit* unit) {
        mOwned.erase(std::remove(mOwned.begin(), mOwned.end(), unit), mOwned.end());
        if (!unit->getDTI()->isKindOf(&uLight::DTI)) mScene->removeSceneUnit(unit);
        delete unit;
    }

    cDraw::ObjectSlot slot(uint32_t n) const { return draw.getObjectSlot(n); }
    // Slot n holds the shader system's default of entry `from`.
    bool isDefault(uint32_t n, uint32_t from) const {
        const cDraw::ObjectSlot s = slot(n);
        return s.object == 0x1000 + from && s.value == from;
    }
    const float* block(uint32_t n) const { return draw.getConstantBlock(n); }

    std::unique_ptr<sUnit> mUnits;
    std::unique_ptr<sScene> mScene;
    std::vector<cUnit*> mOwned;
    draw_test::TestFrameMemory memory;
    SceneTestShaders shaders;
    std::vector<cDraw::CommandEntry> area = std::vector<cDraw::CommandEntry>(4096);
    // Declared last so that it is destroyed first, while the frame memory, shader source and
    // command area it was given still exist.
    cDraw draw;
};

}  // namespace scene_test
