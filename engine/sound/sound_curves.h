// Distance curves and directional sets: how loud a sound is by its distance from a listener
// ("scsr") and by the angle between a direction and its axis ("sdsr"). Values are levels in
// decibels; the evaluations only interpolate along polylines over 0..1.
//
// Curve-set file: "SCSR", u32 version 1, u32 entry count E, u32 curve count C, E entries of
// 8 bytes (u16 unused, three s16 curve indexes, -1 none), C u32 curve offsets; each curve is
// u32 point counts of parts 0 and 1, f32 maximum distance, f32 start values of parts 0 and 1,
// f32 end values of parts 0 and 1, then the points (f32 position as a fraction of the maximum
// distance, f32 value) of part 0, then of part 1.
//
// Directional-set file: "SDSR", u32 version 1, u32 entry count N, u32 curve count M, N entries
// {u32 id, u32 curve offset or 0xFFFFFFFF}, M curves {u32 point count, f32 value at 0, f32 value
// at pi, u32 points offset or 0xFFFFFFFF}, then the points (f32 angle as a fraction of pi, value).
//
// Every count and offset is checked against the file; a failed load keeps the previous tables.
// The sets are read-only after load (the sound system's update thread reads them).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/framework/resource.h"

struct SoundPolylinePoint {
    float position;
    float value;
};

class rSoundCurveSet : public cResource {
    JX_DECLARE_CLASS(rSoundCurveSet)
public:
    static constexpr uint32_t kMagic = 0x52534353;  // "SCSR"
    static constexpr uint32_t kVersion = 1;

    struct Entry {
        uint16_t unused = 0;
        int16_t curve[3] = {-1, -1, -1};  // first, second, third curve
    };
    struct Curve {
        float maxDistance = 1000.0f;
        float start[2] = {0.0f, 0.0f};
        float end[2] = {-96.0f, -96.0f};
        std::vector<SoundPolylinePoint> points[2];
    };

    rSoundCurveSet();
    ~rSoundCurveSet() override;

    const char* getExtension() override { return "scsr"; }
    bool load(JxStream* stream) override;
    bool save(JxStream* stream) override;

    // Replaces the tables (the data generator and tests build sets this way); false, with
    // nothing changed, when an entry names a curve that is not there.
    bool assign(std::vector<Entry> entries, std::vector<Curve> curves);
    bool isEmpty() const { return !mLoaded; }
    uint32_t getEntryCount() const { return uint32_t(mEntries.size()); }
    // True when entry `index` has its curve `which` (0-2).
    bool hasCurve(uint32_t index, uint32_t which) const;

    // The entry's first, second or third curve at a distance; the selector (the angle to the
    // listener, 0-4095) picks part 1 from 2048 on. 1.0 without the curve.
    float evaluateFirst(uint32_t index, float distance, int32_t selector) const;
    float evaluateSecond(uint32_t index, float distance, int32_t selector) const;
    float evaluateThird(uint32_t index, float distance, int32_t selector) const;
    static float evaluateCurve(const Curve& curve, float distance, int32_t selector);

private:
    float evaluate(uint32_t index, uint32_t which, float distance, int32_t selector) const;

    bool mLoaded = false;
    std::vector<Entry> mEntries;
    std::vector<Curve> mCurves;
};

class rSoundDirectionalSet : public cResource {
    JX_DECLARE_CLASS(rSoundDirectionalSet)
public:
    static constexpr uint32_t kMagic = 0x52534453;  // "SDSR"
    static constexpr uint32_t kVersion = 1;
    static constexpr uint32_t kNoRef = 0xFFFFFFFFu;

    struct Curve {
        float valueAt0 = 0.0f;
        float valueAtPi = 0.0f;
        std::vector<SoundPolylinePoint> points;  // angle as a fraction of pi
    };
    struct Entry {
        uint32_t id = 0;
        int32_t curve = -1;
    };

    rSoundDirectionalSet();
    ~rSoundDirectionalSet() override;

    const char* getExtension() override { return "sdsr"; }
    bool load(JxStream* stream) override;
    bool save(JxStream* stream) override;

    bool assign(std::vector<Entry> entries, std::vector<Curve> curves);
    // The curve of the entry with that id (the last such entry), or null.
    const Curve* findCurve(uint32_t id) const;
    // The id's curve at an angle fraction (0 the axis, 1 the opposite direction); 1.0 for an id
    // without a curve.
    float evaluate(uint32_t id, float angleFraction) const;
    static float evaluateCurve(const Curve& curve, float angleFraction);

private:
    void buildIndex();

    std::vector<Entry> mEntries;
    std::vector<Curve> mCurves;
    std::vector<uint16_t> mIdIndex;  // entry positions by id (0xFFFF none); empty: walk
};
