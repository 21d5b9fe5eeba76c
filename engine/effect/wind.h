// cWind: a gusting wind vector. Pitch, yaw and speed each follow an oscillator whose amplitude
// changes once per completed cycle through a logistic map, so the wind never repeats exactly.
// The effect system embeds one as its property mWind and, when asked, takes its vector as the
// global force. No lock: stepped on the game thread.
#pragma once

#include <cstdint>

#include "engine/core/jx_math.h"
#include "engine/core/type_record.h"
#include "engine/core/vector_types.h"

class JxPropertyList;

class cWind : public JxObject {
    JX_DECLARE_CLASS(cWind)
public:
    // One oscillator: amplitude value (logistic-map state), rate, phase in [0, 1], phase per
    // unit of time.     // The chaos wave's fields in the same order: amplitude value, rate, cycle, cycle add.
    struct Oscillator : JxChaosWave {
        // Advances the phase by cycleAdd x dt; each wrap of the phase updates the amplitude.
        // Returns value x sin(2 pi x phase) from the engine's sine table.
        float step(float dt) { return update(dt); }
        void setValue(float v);  // limited to 0.01 - 0.99
        void setRate(float r);   // limited to 3.57 - 4.0
    };
    static_assert(sizeof(JxChaosWave) == 16);
    // A (centre, half width) pair shown as (start, width).
    struct Range {
        float centre;
        float half;

        JxVector2 get() const;
        void set(const JxVector2& startWidth);
    };

    cWind();
    ~cWind() override = default;

    void registerProperties(JxPropertyList* list) override;

    // Advances the three oscillators by dt and returns the new wind vector (w = 0).
    JxVector3 step(float dt);

    const JxVector3& getWindVector() const { return mWindVec; }
    // The normalised wind vector; the vector itself when its length is below the float epsilon.
    JxVector3 getWindDir() const;

    JxVector3 mWindVec;
    JxVector3 mBaseDir;
    Oscillator mPitch;
    Oscillator mYaw;
    Oscillator mSpeed;
    Range mPitchRange;
    Range mYawRange;
    Range mSpeedRange;
};
