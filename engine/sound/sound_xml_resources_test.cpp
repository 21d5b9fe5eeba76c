// XML forms of the sound curves and speaker sets: documents written and read back, the limits a
// document cannot pass, and the curve resources a speaker set holds.
#include "engine/sound/sound_xml_resources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/framework/resource_system.h"
#include "engine/sound/sound_resource_test_support.h"

namespace {

// Takes the resource by non-const reference because saving a curve changes its points for a
// moment. The text ends at the stream's write position, so unused buffer space stays out. A failed
// save is recorded, but the test goes on with whatever was written.
template <class R>
std::string saved(R& resource) {
    JxMemoryStream out;
    EXPECT_TRUE(resource.save(&out));
    return std::string(reinterpret_cast<const char*>(out.getBuffer()), out.tell());
}

// The text comes by value: that gives the stream a writable buffer which lives until the load has
// returned. The load's result is passed back unchecked, so callers can test for failure too.
template <class R>
bool loadText(R& resource, std::string text) {
    JxMemoryStream in(text.data(), uint32_t(text.size()), JxMemoryStream::kModeRead);
    return resource.load(&in);
}

// The point is handed over with push; from then on the array's owner deletes it, as unload does,
// so tests must not.
rSoundCurveXml::Element* point(float distance, float value) {
    auto* e = new rSoundCurveXml::Element();
    e->mDistance = distance;
    e->mValue = value;
    return e;
}

TEST(SoundCurveXml, ADocumentRoundTripsWithPositionsAboveOneWrittenAsOne) {
    rSoundCurveXml source;
    EXPECT_STREQ(source.getExtension(), "scvr.xml");
    EXPECT_FLOAT_EQ(source.mCurve.mMaxDistance, 1000.0f);
    EXPECT_FLOAT_EQ(source.mCurve.mElements[1].maxDistValue, -96.0f);
    source.mEnable = true;
    source.mCurve.mMaxDistance = 250.0f;
    source.mCurve.mElements[0].zeroDistValue = -3.0f;
    source.mCurve.mElements[1].maxDistValue = -60.0f;
    source.mCurve.mElements[0].points.push(point(0.25f, -6.0f));
    // A position past the maximum distance: 1.5 goes into the document as 1, while the source has
    // to show 1.5 again after the save.
    source.mCurve.mElements[0].points.push(point(1.5f, -40.0f));
    source.mCurve.mElements[1].points.push(point(0.5f, -12.0f));
    const std::string text = saved(source);
    EXPECT_NE(text.find("SoundCurve"), std::string::npos);
    // The index is part of the property name, which keeps the points of the two parts apart in the
    // document.
    EXPECT_NE(text.find("mElements[1].points"), std::string::npos);
    EXPECT_FLOAT_EQ(source.mCurve.mElements[0].points.at(1)->mDistance, 1.5f);  // put back

    rSoundCurveXml r;
    ASSERT_TRUE(loadText(r, text));
    EXPECT_TRUE(r.mEnable);
    EXPECT_FLOAT_EQ(r.mCurve.mMaxDistance, 250.0f);
    EXPECT_FLOAT_EQ(r.mCurve.mElements[0].zeroDistValue, -3.0f);
    EXPECT_FLOAT_EQ(r.mCurve.mElements[1].maxDistValue, -60.0f);
    ASSERT_EQ(r.mCurve.mElements[0].points.getLength(), 2u);
    EXPECT_FLOAT_EQ(r.mCurve.mElements[0].points.at(0)->mValue, -6.0f);
    EXPECT_FLOAT_EQ(r.mCurve.mElements[0].points.at(1)->mDistance, 1.0f);  // clamped in the file
    ASSERT_EQ(r.mCurve.mElements[1].points.getLength(), 1u);
    EXPECT_FLOAT_EQ(r.mCurve.mElements[1].points.at(0)->mDistance, 0.5f);
    // Unloading has to empty both parts, so each was given at least one point above.
    r.unload();
    EXPECT_EQ(r.mCurve.mElements[0].points.getLength(), 0u);
    EXPECT_EQ(r.mCurve.mElements[1].points.getLength(), 0u);
}

TEST(SoundCurveXml, APartKeepsAtMost32Points) {
    rSoundCurveXml source;
    // Positions run from 0 to 39/40 = 0.975, below 1, so clamping plays no part. The value -i
    // marks each point's place in the order.
    for (int i = 0; i < 40; ++i)
        source.mCurve.mElements[0].points.push(point(float(i) / 40.0f, float(-i)));
    rSoundCurveXml r;
    ASSERT_TRUE(loadText(r, saved(source)));
    ASSERT_EQ(r.mCurve.mElements[0].points.getLength(), 32u);
    // Finding -31 at index 31 shows that the first 32 points are kept in order and that 32 to 39
    // are dropped, without the load failing.
    EXPECT_FLOAT_EQ(r.mCurve.mElements[0].points.at(31)->mValue, -31.0f);
}

TEST(SoundCurveXml, ADocumentOfAnotherResourceOrNoDocumentFails) {
    rSoundDirectionalCurveXml other;
    rSoundCurveXml r;
    // A complete document, refused because it describes another resource.
    EXPECT_FALSE(loadText(r, saved(other)));
    // The right name, but the tag is cut off before it closes.
    EXPECT_FALSE(loadText(r, "<class name=\"SoundCurve\""));
    EXPECT_FALSE(loadText(r, ""));
}

TEST(SoundDirectionalCurveXml, FourCurvesRoundTripAndAlwaysStayFour) {
    rSoundDirectionalCurveXml source;
    EXPECT_STREQ(source.getExtension(), "sdcr.xml");
    ASSERT_EQ(source.mCurves.getLength(), 4u);
    // An index other than 0 shows that a curve returns to its own place; curve 0 must still be
    // disabled after loading.
    rSoundDirectionalCurveXml::Curve* c = source.getCurve(2);
    c->mEnable = true;
    c->mZeroRadianValue = -1.0f;
    c->mPiRadianValue = -24.0f;
    auto* e = new rSoundDirectionalCurveXml::Element();
    e->mAngle = 0.25f;
    e->mValue = -6.0f;
    c->mElements.push(e);
    const std::string text = saved(source);
    EXPECT_NE(text.find("SoundDirectionalCurve"), std::string::npos);

    rSoundDirectionalCurveXml r;
    ASSERT_TRUE(loadText(r, text));
    ASSERT_EQ(r.mCurves.getLength(), 4u);
    EXPECT_FALSE(r.getCurve(0)->mEnable);
    EXPECT_TRUE(r.getCurve(2)->mEnable);
    EXPECT_FLOAT_EQ(r.getCurve(2)->mPiRadianValue, -24.0f);
    ASSERT_EQ(r.getCurve(2)->mElements.getLength(), 1u);
    EXPECT_FLOAT_EQ(r.getCurve(2)->mElements.at(0)->mAngle, 0.25f);

    // A document with two curves still leaves four.
    source.mCurves.resize(2);
    rSoundDirectionalCurveXml fewer;
    ASSERT_TRUE(loadText(fewer, saved(source)));
    EXPECT_EQ(fewer.mCurves.getLength(), 4u);
    // The length alone could count empty slots, so the pointers are checked too; curves 2 and 3
    // have no counterpart in this document.
    for (uint32_t i = 0; i < 4; ++i) EXPECT_NE(fewer.getCurve(i), nullptr) << i;
    r.unload();
    // Unloading deletes the points but leaves the curve objects, so curve 2 can still be reached
    // here.
    EXPECT_EQ(r.getCurve(2)->mElements.getLength(), 0u);
}

class SpeakerSetXml : public soundtest::SoundResourceTest {};

TEST_F(SpeakerSetXml, PositionsOrientationsAndCurvesRoundTrip) {
    rSoundDirectionalCurveXml curveSource;
    curveSource.getCurve(0)->mPiRadianValue = -30.0f;
    const std::string curveText = saved(curveSource);
    // The file name carries the extension of the directional curve class, while the resource is
    // requested below without it.
    writeFile("sound\\spk.sdcr.xml", std::vector<uint8_t>(curveText.begin(), curveText.end()),
              false);
    cResource* curve =
        mManager->getResource(&rSoundDirectionalCurveXml::DTI, "sound\\spk", sResource::kLoadNow);
    ASSERT_NE(curve, nullptr);
    // Later counts are compared with this one, so the test does not depend on how many references
    // the manager itself holds.
    const int32_t references = curve->getRefCount();

    std::string text;
    {
        // The inner scope ends the set's life before the count is checked again; only the text
        // outlives it.
        rSoundSpeakerSetXml source;
        EXPECT_STREQ(source.getExtension(), "sssr.xml");
        source.mCoordinate = 2;
        source.mSpeakerSetting = 5;
        source.mSpeakerPosition[1] = {1.0f, 2.0f, 3.0f, 0.0f};
        source.mSpeakerOrientation[5] = {0.0f, 1.5f, -0.5f, 0.0f};
        source.setDirectionalCurve(1, curve);
        EXPECT_EQ(curve->getRefCount(), references + 1);
        text = saved(source);
    }
    EXPECT_EQ(curve->getRefCount(), references);  // released with the set
    EXPECT_NE(text.find("SoundSpeakerSet"), std::string::npos);

    {
        rSoundSpeakerSetXml r;
        ASSERT_TRUE(loadText(r, text));
        EXPECT_EQ(r.mCoordinate, 2u);
        EXPECT_EQ(r.mSpeakerSetting, 5u);
        EXPECT_FLOAT_EQ(r.mSpeakerPosition[1].y, 2.0f);
        EXPECT_FLOAT_EQ(r.mSpeakerOrientation[5].y, 1.5f);
        EXPECT_FLOAT_EQ(r.mSpeakerOrientation[5].z, -0.5f);
        // The test still holds the curve during the load, so the path in the document must lead to
        // that same object and not to a second copy.
        EXPECT_EQ(r.getDirectionalCurve(1), curve);  // the same resource, shared
        EXPECT_EQ(r.getDirectionalCurve(0), nullptr);
        // Exactly one more: loading must not leave an extra reference behind.
        EXPECT_EQ(curve->getRefCount(), references + 1);
    }
    EXPECT_EQ(curve->getRefCount(), references);
    // Gives back the test's own reference from getResource; the pointer must not be used after
    // this.
    curve->release();
}

}  // namespace
