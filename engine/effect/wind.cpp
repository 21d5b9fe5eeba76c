/*
 * Turns three oscillator readings into one wind vector blowing around a base direction, and
 * exposes every setting as an editable property. step advances the oscillators, maps their values
 * through the ranges to a pitch, a yaw and a speed, and builds a unit direction near +Z from the
 * angles. turnFromZ and rotate then carry that direction over to mBaseDir, and the scaled result
 * stays in mWindVec, from which getWindDir derives its answer. The property callbacks work on the
 * same members, so an edit takes effect at the next step.
 */
#include "engine/effect/wind.h"

#include <cmath>

#include "engine/core/property_list.h"

JX_DEFINE_CLASS(cWind, JxObject, 0);

namespace {

constexpr float kDegToRad = 0.017453292f;

// Property callbacks receive their owner as a bare pointer, so the cast holds only while
// registerProperties passes a cWind.
cWind& self(void* owner) {
    return *static_cast<cWind*>(owner);
}

float clampTo(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// The shortest turn from +Z onto the unit vector b, as a quaternion (x, y, z, w).
JxVector4 turnFromZ(const JxVector3& b) {
    // For a unit b this is the cosine of the angle between +Z and b; another length would give a
    // quaternion that also scales.
    const float e = b.z;
    // Near the opposite direction s below approaches 0 and the divisions would blow up, so this
    // case is handled apart.
    if (e < -0.999f) {
        // Half turn about the normalised cross product of +Z and +X, that is +Y.
        const double half = 3.14159265358979323846 / 2.0;
        const JxVector3 axis = vecNormalize(vecCross(vec3(0, 0, 1), vec3(1, 0, 0)));
        const float s = static_cast<float>(std::sin(half));
        return {axis.x * s, axis.y * s, axis.z * s, static_cast<float>(std::cos(half))};
    }
    // Half-angle form, s = 2 cos(angle / 2). For b = +X: e = 0, s = 1.414, giving (0, 0.707, 0,
    // 0.707), a quarter turn about +Y.
    const float s = std::sqrt(2.0f * (1.0f + e));
    return {-b.y / s, b.x / s, 0.0f, s / 2.0f};
}

// d turned by the quaternion's rotation matrix, row-vector convention.
JxVector3 rotate(const JxVector3& d, const JxVector4& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const float r[3][3] = {
        {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
        {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
        {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)},
    };
    return {d.x * r[0][0] + d.y * r[1][0] + d.z * r[2][0], d.x * r[0][1] + d.y * r[1][1] + d.z * r[2][1],
            d.x * r[0][2] + d.y * r[1][2] + d.z * r[2][2], 0.0f};
}

// The five properties of one oscillator and its range.
template <cWind::Oscillator cWind::*Osc, cWind::Range cWind::*Rng>
void addOscillator(JxPropertyList* list, cWind* owner, const char* group, const char* const names[5]) {
    // The oscillator and range are template arguments because the callbacks are plain function
    // pointers and cannot capture which member they serve.
    list->addMarker(group, kJxPropGroup, 6);
    list->addAccessor(owner, names[0], kJxPropF32, +[](void* o) { return (self(o).*Osc).phase; },
                      +[](void* o, float v) { (self(o).*Osc).phase = v; }, 0);
    list->addAccessor(owner, names[1], kJxPropF32, +[](void* o) { return (self(o).*Osc).speed; },
                      +[](void* o, float v) { (self(o).*Osc).speed = v; }, 0);
    // Amplitude and rate are written through their limiting setters, while phase and speed are
    // stored as given.
    list->addAccessor(owner, names[2], kJxPropF32, +[](void* o) { return (self(o).*Osc).amplitude; },
                      +[](void* o, float v) { (self(o).*Osc).setValue(v); }, 0);
    list->addAccessor(owner, names[3], kJxPropF32, +[](void* o) { return (self(o).*Osc).rate; },
                      +[](void* o, float v) { (self(o).*Osc).setRate(v); }, 0);
    list->addAccessor(
        owner, names[4], kJxPropRangeF,
        +[](void* o, void* buffer) -> const void* {
            *static_cast<JxVector2*>(buffer) = (self(o).*Rng).get();
            return buffer;
        },
        +[](void* o, const void* value) { (self(o).*Rng).set(*static_cast<const JxVector2*>(value)); }, 0);
    list->addMarker("", kJxPropGroupEnd, 2);
}

}  // namespace

// The ends are kept out because the logistic map rate x a x (1 - a) sends both 0 and 1 to 0, where
// it would stay.
void cWind::Oscillator::setValue(float v) {
    amplitude = clampTo(v, 0.01f, 0.99f);
}

// Below about 3.57 the logistic map settles into a repeating cycle; above 4 its values leave 0 to
// 1.
void cWind::Oscillator::setRate(float r) {
    rate = clampTo(r, 3.57f, 4.0f);
}

// A negative half width is reported from its lower end, so the width shown is not negative.
JxVector2 cWind::Range::get() const {
    if (half >= 0.0f) return {centre - half, 2.0f * half};
    return {centre + half, -2.0f * half};
}

// (30, 10) becomes centre 35, half 5. A negative width keeps its sign in half, which mirrors the
// oscillation.
void cWind::Range::set(const JxVector2& startWidth) {
    centre = startWidth.x + startWidth.y * 0.5f;
    half = startWidth.y * 0.5f;
}

// Each oscillator lists amplitude, rate, phase and phase speed. The wind is zero until the first
// step.
cWind::cWind()
    : mWindVec{0, 0, 0, 0},
      mBaseDir{0, 0, 1, 0},
      mPitch{{0.5f, 3.96f, 0.0f, 0.01f}},
      mYaw{{0.1f, 3.96f, 0.25f, -0.01f}},
      mSpeed{{0.9f, 3.96f, 0.5f, 0.02f}},
      mPitchRange{0.0f, 45.0f},
      mYawRange{0.0f, 45.0f},
      mSpeedRange{35.0f, 5.0f} {}

JxVector3 cWind::getWindDir() const {
    return vecNormalize(mWindVec);
}

JxVector3 cWind::step(float dt) {
    const float a = mPitch.step(dt);
    const float b = mYaw.step(dt);
    const float c = mSpeed.step(dt);
    // First default step with dt = 1: phase 0.01, 0.5 x sin(3.6 degrees) = 0.0314, times 45 is a
    // pitch of 1.41 degrees.
    const float pitch = (a * mPitchRange.half + mPitchRange.centre) * kDegToRad;
    const float yaw = (b * mYawRange.half + mYawRange.centre) * kDegToRad;
    const float speed = c * mSpeedRange.half + mSpeedRange.centre;
    const float cy = std::cos(yaw);
    // Unit length for any pair of angles, so the speed alone sets the wind's strength; positive
    // pitch leans towards -Y.
    const JxVector3 d{std::sin(yaw), -cy * std::sin(pitch), cy * std::cos(pitch), 0.0f};
    mWindVec = vecScale(rotate(d, turnFromZ(mBaseDir)), speed);
    return mWindVec;
}

void cWind::registerProperties(JxPropertyList* list) {
    list->addMarker("Wind", kJxPropGroup, 6);
    // Edited in place without normalising, so the value entered has to be a unit vector already.
    list->addVariable(this, "mBaseDir", kJxPropVector3, &mBaseDir, 0);
    list->addAccessor(
        this, "mWindDir", kJxPropVector3,
        +[](void* o, void* buffer) -> const void* {
            *static_cast<JxVector3*>(buffer) = self(o).getWindDir();
            return buffer;
        },
        +[](void*, const void*) {}, 1);
    list->addMarker("", kJxPropGroupEnd, 2);
    // The order is fixed by addOscillator: phase, phase speed, amplitude, rate, range.
    static const char* const kPitch[5] = {"mDirPitchCycle", "mDirPitchCycleAdd", "mDirPitchAmpValue",
                                          "mDirPitchAmpRate", "mDirPitchParam"};
    static const char* const kYaw[5] = {"mDirYawCycle", "mDirYawCycleAdd", "mDirYawAmpValue",
                                        "mDirYawAmpRate", "mDirYawParam"};
    static const char* const kSpeed[5] = {"mSpeedCycle", "mSpeedCycleAdd", "mSpeedAmpValue",
                                          "mSpeedAmpRate", "mSpeedParam"};
    addOscillator<&cWind::mPitch, &cWind::mPitchRange>(list, this, "WindDirPitch", kPitch);
    addOscillator<&cWind::mYaw, &cWind::mYawRange>(list, this, "WindDirYaw", kYaw);
    addOscillator<&cWind::mSpeed, &cWind::mSpeedRange>(list, this, "WindSpeed", kSpeed);
}
