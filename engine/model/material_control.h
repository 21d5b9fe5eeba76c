// uMaterialControl: drives the materials of one model unit (its target, a uBaseModel or
// derived unit). Each of its 32 controllers plays a named material animation in one of the
// four animation slots of the materials it addresses, at a chosen frame, and exposes the
// materials' parameters (base-map factor, UV offset and scale of UV set 0, offsets of UV sets 1
// and 2) as properties that read and write the materials directly. A controller addresses all
// materials of the target (control ID negative) or those whose material ID equals its
// control ID.
//
// Parameters live in the material's UV-transform block (Material::kCommonBlockId): floats 0-3
// the base-map factor, 8 and 13 the UV set 0 scale, 11 and 15 its offset, 19/23 and 27/31 the
// offsets of UV sets 1 and 2 (written only where the block holds them).
//
// Frame step: a target no longer born or active is dropped; with mControlAllSlot every slot of
// every animated material is emptied; then the controllers apply in order (later ones win). A
// controller with a slot above 3 does nothing; an animation of 0 frames plays at frame 0; a
// target that is not a uBaseModel is refused.
//
// Threads: runs in the unit system's move, before the target is drawn.
#pragma once

#include <cstdint>

#include "engine/core/jx_string.h"
#include "engine/core/vector_types.h"
#include "engine/framework/unit.h"

class uBaseModel;
namespace nDraw {
class Material;
}

class uMaterialControl : public cUnit {
    JX_DECLARE_CLASS(uMaterialControl)
public:
    static constexpr uint32_t kControllerNum = 32;
    static constexpr uint32_t kSlotNum = 4;

    class Controller : public JxObject {
        JX_DECLARE_CLASS(Controller)
    public:
        explicit Controller(uMaterialControl* owner = nullptr) : mpOwner(owner) {}
        ~Controller() override;
        Controller(const Controller&) = delete;
        Controller& operator=(const Controller&) = delete;

        // "mControlID", group "Common" (the parameters), group "Animation" ("mAnimation",
        // "mSlot", "mFrame", "UVOffset0" to "UVOffset2").
        void registerProperties(JxPropertyList* list) override;

        // Plays the animation named mAnimation at mFrame in slot mSlot of every matching
        // material that has a material animation set.
        void apply();

        // Setters write every matching material; getters read the first (defaults: (1, 1, 1, 1)
        // and (0, 0)).
        JxVector4 getBaseMapFactor() const;
        void setBaseMapFactor(const JxVector4& value);
        JxVector2 getBaseUVOffset() const;
        void setBaseUVOffset(const JxVector2& value);
        JxVector2 getBaseUVScale() const;
        void setBaseUVScale(const JxVector2& value);
        // UV sets 1 and 2 (`set` 1 or 2).
        JxVector2 getUVOffset(uint32_t set) const;
        void setUVOffset(uint32_t set, const JxVector2& value);

        bool matches(const nDraw::Material& material) const;
        uMaterialControl* getOwner() const { return mpOwner; }
        void setOwner(uMaterialControl* owner) { mpOwner = owner; }

        int32_t mControlID = -1;
        JxString mAnimation;
        float mFrame = 0.0f;
        uint32_t mSlot = 0;

    private:
        // The target's material `i` when the controller has an owner with a target.
        uBaseModel* target() const;
        uMaterialControl* mpOwner;
    };

    uMaterialControl();
    ~uMaterialControl() override;

    // cUnit: "mpTarget", "mControlAllSlot", group "Controller" with "mController".
    void registerProperties(JxPropertyList* list) override;
    void move() override;

    // Refused (false, nothing changed) for a unit that is not a uBaseModel; null clears.
    bool setTarget(cUnit* target);
    uBaseModel* getTarget() const { return mpTarget; }
    // Switching it off gives every material of the target its default animations back.
    void setControlAllSlot(bool on);
    bool getControlAllSlot() const { return mControlAllSlot; }
    Controller& getController(uint32_t i) { return mController[i % kControllerNum]; }

private:
    uBaseModel* mpTarget = nullptr;
    bool mControlAllSlot = true;
    Controller mController[kControllerNum];
};
