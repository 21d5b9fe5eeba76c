/*
 * Turns three sound resources (a distance curve, a set of directional curves and a speaker set)
 * into XML documents and back. Their registerProperties methods hand the serializer names and
 * addresses of live fields, and load and save go through the shared loadXml and saveXml helpers.
 * The two curve resources repair their arrays after reading, so later code can rely on owned
 * elements and no empty slots. The array element classes are declared to the serializer once,
 * during static initialisation, before a document is read. The speaker set instead holds counted
 * references to other resources, which setDirectionalCurve manages.
 */
#include "engine/sound/sound_xml_resources.h"

#include <algorithm>

#include "engine/core/binary_serializer.h"
#include "engine/core/property_list.h"
#include "engine/core/xml_serializer.h"

JX_DEFINE_CLASS(rSoundCurveXml, cResource, 0);
JX_DEFINE_CLASS(rSoundCurveXml::Element, JxObject, 0);
JX_DEFINE_CLASS(rSoundCurveXml::PointArray, JxArray, 0);
JX_DEFINE_CLASS(rSoundCurveXml::Curve, JxObject, 0);
JX_DEFINE_CLASS(rSoundDirectionalCurveXml, cResource, 0);
JX_DEFINE_CLASS(rSoundDirectionalCurveXml::Element, JxObject, 0);
JX_DEFINE_CLASS(rSoundDirectionalCurveXml::PointArray, JxArray, 0);
JX_DEFINE_CLASS(rSoundDirectionalCurveXml::Curve, JxObject, 0);
JX_DEFINE_CLASS(rSoundDirectionalCurveXml::CurveArray, JxArray, 0);
JX_DEFINE_CLASS(rSoundSpeakerSetXml, cResource, 0);

namespace {

constexpr uint32_t kObjectTable = 0x10000;
constexpr uint32_t kXmlAttr = 0x6;

struct DeclaredElements {
    DeclaredElements() {
        JxSerializer::declareReferenceClass(&rSoundCurveXml::PointArray::DTI, "mpArray",
                                            &rSoundCurveXml::Element::DTI);
        JxSerializer::declareReferenceClass(&rSoundDirectionalCurveXml::PointArray::DTI, "mpArray",
                                            &rSoundDirectionalCurveXml::Element::DTI);
        JxSerializer::declareReferenceClass(&rSoundDirectionalCurveXml::CurveArray::DTI, "mpArray",
                                            &rSoundDirectionalCurveXml::Curve::DTI);
    }
};
// Statics in one source file are initialised in order of definition, so keep this object below the
// class definitions whose DTI it registers.
const DeclaredElements gDeclaredElements;

// A document whose root names another class (even a derived one) is not this resource's.
bool loadXml(cResource& resource, JxStream* stream, const char* name) {
    if (!stream) return false;
    JxXmlSerializer serializer(kObjectTable);
    JxObject* root = serializer.loadXml(stream, name, &resource, 0, false, resource.getDTI());
    // The serializer is given the resource to fill, yet may return another object. That object
    // belongs to this function and would leak if not deleted here. A null root simply makes the
    // load fail.
    if (root && root != &resource) delete root;
    return root == &resource;
}

bool saveXml(cResource& resource, JxStream* stream, const char* name) {
    JxXmlSerializer serializer(kObjectTable);
    return stream && serializer.saveXml(stream, name, &resource, 0, false);
}

// After a load: the array owns its elements again, holds no empty slots and at most `limit`.
void tidy(JxArray& array, uint32_t limit) {
    array.setAutoDelete(true);
    // Walking from the end keeps removals from disturbing the indices still to be visited. Empty
    // slots go before the length check, so they don't count towards the limit: with a limit of 2,
    // {a, null, b, null} loses slots 3 and 1 and keeps both a and b.
    for (uint32_t i = array.getLength(); i-- > 0;)
        if (!array.getAt(i)) array.removeAt(i);
    if (array.getLength() > limit) array.resize(limit);
}

}  // namespace

// --- distance curve -----------------------------------------------------------------------------

void rSoundCurveXml::Element::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mDistance", kJxPropF32, &mDistance, 0);
    list->addVariable(this, "mValue", kJxPropF32, &mValue, 0);
}

void rSoundCurveXml::Curve::registerProperties(JxPropertyList* list) {
    // The table is static, so the name pointers stay valid after this method returns. The row
    // index must match the index into mElements used in the loop below.
    static constexpr const char* kNames[2][3] = {
        {"mElements[0].maxDistValue", "mElements[0].zeroDistValue", "mElements[0].points"},
        {"mElements[1].maxDistValue", "mElements[1].zeroDistValue", "mElements[1].points"}};
    list->addVariable(this, "mMaxDistance", kJxPropF32, &mMaxDistance, 0);
    for (uint32_t p = 0; p < 2; ++p) {
        list->addVariable(this, kNames[p][0], kJxPropF32, &mElements[p].maxDistValue, 0);
        list->addVariable(this, kNames[p][1], kJxPropF32, &mElements[p].zeroDistValue, 0);
        list->addVariable(this, kNames[p][2], kJxPropClass, &mElements[p].points, 0);
    }
}

rSoundCurveXml::rSoundCurveXml() {
    setAttr(kXmlAttr);
}

rSoundCurveXml::~rSoundCurveXml() {
    // The qualified call runs this class's own cleanup whatever a derived class overrides.
    rSoundCurveXml::unload();
}

void rSoundCurveXml::registerProperties(JxPropertyList* list) {
    cResource::registerProperties(list);
    list->addVariable(this, "mEnable", kJxPropBool, &mEnable, 0);
    list->addVariable(this, "mCurve", kJxPropClass, &mCurve, 0);
}

bool rSoundCurveXml::load(JxStream* stream) {
    const bool loaded = loadXml(*this, stream, "SoundCurve");
    // Runs even when the load failed, since reading may already have put something in the arrays.
    // The cap is the same kMaxPoints that sizes the buffer in save.
    for (Part& part : mCurve.mElements) tidy(part.points, kMaxPoints);
    return loaded;
}

bool rSoundCurveXml::save(JxStream* stream) {
    // Positions above 1 are written as 1; the curve keeps its own.
    float saved[2][kMaxPoints];
    for (uint32_t p = 0; p < 2; ++p) {
        PointArray& points = mCurve.mElements[p].points;
        // The second bound protects the fixed buffer; points past kMaxPoints would be written
        // without clamping.
        for (uint32_t i = 0; i < points.getLength() && i < kMaxPoints; ++i) {
            Element* e = points.at(i);
            // Skipped slots leave their saved entry uninitialised. The restoring loop skips the
            // same slots, so that entry is not read.
            if (!e) continue;
            saved[p][i] = e->mDistance;
            e->mDistance = std::min(e->mDistance, 1.0f);
        }
    }
    // The result is kept rather than returned at once, so that the distances are restored after a
    // failed write too.
    const bool ok = saveXml(*this, stream, "SoundCurve");
    for (uint32_t p = 0; p < 2; ++p) {
        PointArray& points = mCurve.mElements[p].points;
        for (uint32_t i = 0; i < points.getLength() && i < kMaxPoints; ++i)
            if (Element* e = points.at(i)) e->mDistance = saved[p][i];
    }
    return ok;
}

void rSoundCurveXml::unload() {
    for (Part& part : mCurve.mElements) part.points.deleteAll(true);
}

// --- directional curves -------------------------------------------------------------------------

void rSoundDirectionalCurveXml::Element::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mAngle", kJxPropF32, &mAngle, 0);
    list->addVariable(this, "mValue", kJxPropF32, &mValue, 0);
}

void rSoundDirectionalCurveXml::Curve::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mEnable", kJxPropBool, &mEnable, 0);
    list->addVariable(this, "mZeroRadianValue", kJxPropF32, &mZeroRadianValue, 0);
    list->addVariable(this, "mPiRadianValue", kJxPropF32, &mPiRadianValue, 0);
    list->addVariable(this, "mElements", kJxPropClass, &mElements, 0);
}

rSoundDirectionalCurveXml::rSoundDirectionalCurveXml() {
    setAttr(kXmlAttr);
    fillCurves();
}

rSoundDirectionalCurveXml::~rSoundDirectionalCurveXml() = default;

// Brings the array to kCurves entries: empty slots are dropped, extras cut, and default curves
// appended at the end. If a document supplies two curves, they stay first and kCurves - 2 new ones
// follow.
void rSoundDirectionalCurveXml::fillCurves() {
    tidy(mCurves, kCurves);
    while (mCurves.getLength() < kCurves) {
        auto* curve = new Curve();
        if (!mCurves.push(curve)) {
            // The array did not take the curve, so it is still owned here. The array then stays
            // shorter than kCurves, which is why the loops elsewhere run to getLength().
            delete curve;
            return;
        }
    }
}

void rSoundDirectionalCurveXml::registerProperties(JxPropertyList* list) {
    cResource::registerProperties(list);
    list->addVariable(this, "mCurves", kJxPropClass, &mCurves, 0);
}

bool rSoundDirectionalCurveXml::load(JxStream* stream) {
    const bool loaded = loadXml(*this, stream, "SoundDirectionalCurve");
    fillCurves();
    // Must follow fillCurves, which removes the null slots; at(i) is dereferenced here without a
    // check. The large limit leaves the number of points practically uncapped.
    for (uint32_t i = 0; i < mCurves.getLength(); ++i) tidy(mCurves.at(i)->mElements, 0x7FFFFFFF);
    return loaded;
}

bool rSoundDirectionalCurveXml::save(JxStream* stream) {
    return saveXml(*this, stream, "SoundDirectionalCurve");
}

// Empties the point lists but keeps the Curve objects with their flags and end values, so the
// array length set up by fillCurves survives an unload.
void rSoundDirectionalCurveXml::unload() {
    for (uint32_t i = 0; i < mCurves.getLength(); ++i)
        if (Curve* curve = mCurves.at(i)) curve->mElements.deleteAll(true);
}

// --- speaker sets -------------------------------------------------------------------------------

rSoundSpeakerSetXml::rSoundSpeakerSetXml() {
    setAttr(kXmlAttr);
}

rSoundSpeakerSetXml::~rSoundSpeakerSetXml() {
    // Passing null gives back the reference held by each slot.
    for (uint32_t i = 0; i < kSpeakers; ++i) setDirectionalCurve(i, nullptr);
}

// Each filled slot holds one reference. Replacing A with B adds a reference to B, releases A, then
// stores B. An out-of-range speaker or the curve already in the slot changes nothing, so counts
// stay balanced. If addRef refuses, the slot ends up null and the old curve is still released.
void rSoundSpeakerSetXml::setDirectionalCurve(uint32_t speaker, cResource* curve) {
    if (speaker >= kSpeakers || curve == mpDirectionalCurve[speaker]) return;
    if (curve && !curve->addRef()) curve = nullptr;
    if (mpDirectionalCurve[speaker]) mpDirectionalCurve[speaker]->release();
    mpDirectionalCurve[speaker] = curve;
}

void rSoundSpeakerSetXml::registerProperties(JxPropertyList* list) {
    cResource::registerProperties(list);
    list->addVariable(this, "mCoordinate", kJxPropU32, &mCoordinate, 0);
    list->addVariable(this, "mSpeakerSetting", kJxPropU32, &mSpeakerSetting, 0);
    // The array name decays to a pointer to its first element, so kSpeakers must be passed along
    // as the element count.
    list->addVariable(this, "mSpeakerPosition", kJxPropVector3, mSpeakerPosition, kJxPropAttrArray,
                      kSpeakers);
    list->addVariable(this, "mSpeakerOrientation", kJxPropVector3, mSpeakerOrientation,
                      kJxPropAttrArray, kSpeakers);
    JxProperty curves;
    // The curve slots are pointers to resources, so they are described as a custom property of
    // type "resource" rather than through addVariable like the plain values above.
    curves.initCustom(this, "mpDirectionalCurve", "resource", mpDirectionalCurve, kJxPropAttrArray,
                      kSpeakers);
    list->addProperty(curves);
}

bool rSoundSpeakerSetXml::load(JxStream* stream) {
    return loadXml(*this, stream, "SoundSpeakrerSet");
}

bool rSoundSpeakerSetXml::save(JxStream* stream) {
    return saveXml(*this, stream, "SoundSpeakerSet");
}
