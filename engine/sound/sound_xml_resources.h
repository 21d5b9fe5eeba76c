// The editable XML forms of the sound curves and speaker sets: object documents read and written
// through the engine's XML serializer into the resource object itself.
//
//   rSoundCurveXml ("scvr.xml", document "SoundCurve"): a distance curve of two parts, each a
//   start value, an end value and up to 32 points (position as a fraction of the maximum
//   distance, value). Saving writes positions above 1 as 1 and puts them back afterwards.
//   rSoundDirectionalCurveXml ("sdcr.xml", document "SoundDirectionalCurve"): four directional
//   curves (value at 0 and at pi radians and points by angle as a fraction of pi).
//   rSoundSpeakerSetXml ("sssr.xml", read from a document "SoundSpeakrerSet", written as
//   "SoundSpeakerSet"): coordinate mode, speaker setting, and for six speakers a position, an
//   orientation (angles about x, y and z in radians) and a directional curve resource, one
//   reference held on each.
//
// Documents may create only the point and curve classes of the arrays they fill; points beyond
// 32 a part are dropped and a directional document always leaves four curves.
#pragma once

#include <cstdint>

#include "engine/core/vector_types.h"
#include "engine/framework/resource.h"
#include "engine/sound/sound_data_array.h"

class rSoundCurveXml : public cResource {
    JX_DECLARE_CLASS(rSoundCurveXml)
public:
    static constexpr uint32_t kMaxPoints = 32;

    class Element : public JxObject {
        JX_DECLARE_CLASS(Element)
    public:
        void registerProperties(JxPropertyList* list) override;
        float mDistance = 0.0f;
        float mValue = 0.0f;
    };
    JX_SOUND_DATA_ARRAY(PointArray, Element);
    struct Part {
        float maxDistValue = -96.0f;
        float zeroDistValue = 0.0f;
        PointArray points;
    };
    class Curve : public JxObject {
        JX_DECLARE_CLASS(Curve)
    public:
        void registerProperties(JxPropertyList* list) override;
        float mMaxDistance = 1000.0f;
        Part mElements[2];
    };

    rSoundCurveXml();
    ~rSoundCurveXml() override;
    const char* getExtension() override { return "scvr.xml"; }
    void registerProperties(JxPropertyList* list) override;
    bool load(JxStream* stream) override;
    bool save(JxStream* stream) override;
    // Deletes the points of both parts.
    void unload() override;

    bool mEnable = false;
    Curve mCurve;
};

class rSoundDirectionalCurveXml : public cResource {
    JX_DECLARE_CLASS(rSoundDirectionalCurveXml)
public:
    static constexpr uint32_t kCurves = 4;

    class Element : public JxObject {
        JX_DECLARE_CLASS(Element)
    public:
        void registerProperties(JxPropertyList* list) override;
        float mAngle = 0.0f;
        float mValue = 0.0f;
    };
    JX_SOUND_DATA_ARRAY(PointArray, Element);
    class Curve : public JxObject {
        JX_DECLARE_CLASS(Curve)
    public:
        void registerProperties(JxPropertyList* list) override;
        bool mEnable = false;
        float mZeroRadianValue = 0.0f;
        float mPiRadianValue = 0.0f;
        PointArray mElements;
    };
    JX_SOUND_DATA_ARRAY(CurveArray, Curve);

    // Four empty curves.
    rSoundDirectionalCurveXml();
    ~rSoundDirectionalCurveXml() override;
    const char* getExtension() override { return "sdcr.xml"; }
    void registerProperties(JxPropertyList* list) override;
    bool load(JxStream* stream) override;
    bool save(JxStream* stream) override;
    // Deletes the points of every curve.
    void unload() override;

    Curve* getCurve(uint32_t index) const { return mCurves.at(index); }
    CurveArray mCurves;

private:
    void fillCurves();
};

class rSoundSpeakerSetXml : public cResource {
    JX_DECLARE_CLASS(rSoundSpeakerSetXml)
public:
    static constexpr uint32_t kSpeakers = 6;

    rSoundSpeakerSetXml();
    // Releases the curve resources.
    ~rSoundSpeakerSetXml() override;
    const char* getExtension() override { return "sssr.xml"; }
    void registerProperties(JxPropertyList* list) override;
    bool load(JxStream* stream) override;
    bool save(JxStream* stream) override;

    // Holds `curve` (one more reference) for a speaker, releasing the one held.
    void setDirectionalCurve(uint32_t speaker, cResource* curve);
    cResource* getDirectionalCurve(uint32_t speaker) const {
        return speaker < kSpeakers ? mpDirectionalCurve[speaker] : nullptr;
    }

    uint32_t mCoordinate = 0;
    uint32_t mSpeakerSetting = 0;
    JxVector3 mSpeakerPosition[kSpeakers] = {};
    JxVector3 mSpeakerOrientation[kSpeakers] = {};

private:
    cResource* mpDirectionalCurve[kSpeakers] = {};
};
