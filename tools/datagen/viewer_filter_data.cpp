#include "tools/datagen/viewer_filter_data.h"

#include "game/host/viewer_scenes.h"

namespace datagen {

namespace {

// Drawn in the primary scene's view.
std::string filterHeader(const char* name, const char* type) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<class name=\"") + name +
           "\" type=\"" + type +
           "\">\r\n\t<u32 name=\"mDrawMode\" value=\"1\"/>\r\n\t<u32 name=\"mDrawView\" "
           "value=\"1\"/>\r\n";
}

bool writeDocument(DataSet& set, const char* path, const std::string& text) {
    return set.write(std::string("nativePC\\") + path, text.data(), text.size());
}

}  // namespace

std::string viewerBloomFilterDocument() {
    // The lit white sphere and the pale faces pass the threshold; the glow is tinted warm.
    return filterHeader("Viewer Bloom", "uBloomFilter") +
           "\t<f32 name=\"mBloomThrethold\" value=\"0.75\"/>\r\n"
           "\t<f32 name=\"mBloomDispersion\" value=\"8\"/>\r\n"
           "\t<vector3 name=\"mBloomColor\" x=\"1.6\" y=\"1.4\" z=\"1.2\"/>\r\n"
           "</class>\r\n";
}

std::string viewerToneMapDocument() {
    // Exposure clamped. The lit shapes' programs expose what they draw, the background's clear
    // colour (most of the picture) stays as it is: the factor brings the picture's log-mean to
    // 0.0324 / mMidGray, and with a mid grey of 0.34 that mean (0.095) lies within what the
    // shapes can reach, a little below the unmapped picture's. The factor settles near 0.9 within
    // some 30 frames, the floor just below white and the white sphere still glowing.
    return filterHeader("Viewer Tone Map", "uToneMapControl") +
           "\t<u32 name=\"mToneMapType\" value=\"1\"/>\r\n"
           "\t<f32 name=\"mMidGray\" value=\"0.34\"/>\r\n"
           "\t<f32 name=\"mBtSensitivity\" value=\"0.4\"/>\r\n"
           "\t<f32 name=\"mDkSensitivity\" value=\"0.4\"/>\r\n"
           "</class>\r\n";
}

std::string viewerBlurFilterDocument() {
    // Opaque composite, two iterations, taps 1.79 work texels apart.
    return filterHeader("Viewer Blur", "uBlurFilter") +
           "\t<u32 name=\"mBlendStateType\" value=\"0\"/>\r\n"
           "\t<u32 name=\"mBlurCount\" value=\"2\"/>\r\n"
           "</class>\r\n";
}

std::string viewerFishEyeDocument() {
    return filterHeader("Viewer Fish Eye", "uFishEyeFilter") +
           "\t<f32 name=\"mCurvature\" value=\"0.35\"/>\r\n" + "</class>\r\n";
}

std::string viewerRadialBlurDocument() {
    // Opaque, fifteen samples reaching a fifth of the way to the middle, untinted.
    return filterHeader("Viewer Radial Blur", "uRadialBlurFilter") +
           "\t<u32 name=\"mMode\" value=\"0\"/>\r\n"
           "\t<u32 name=\"mSamples\" value=\"15\"/>\r\n"
           "\t<f32 name=\"mBlurWidth\" value=\"-0.2\"/>\r\n"
           "</class>\r\n";
}

namespace {

// A filter unit that runs its moves (building its work textures) but draws nothing.
std::string settingsUnitDocument(const char* name, const char* type, const std::string& more) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<class name=\"") + name +
           "\" type=\"" + type + "\">\r\n\t<u32 name=\"mDrawMode\" value=\"0\"/>\r\n" + more +
           "</class>\r\n";
}

}  // namespace

std::string viewerMotionBlurUnitDocument() {
    return settingsUnitDocument("Viewer Motion Blur", "uMotionBlurFilter",
                                "\t<s32 name=\"mResolution\" value=\"3\"/>\r\n"
                                "\t<s32 name=\"mVelocityResolution\" value=\"2\"/>\r\n");
}

std::string viewerAberrationUnitDocument() {
    return settingsUnitDocument("Viewer Chromatic Aberration", "uChromaticAberrationFilter",
                                "\t<f32 name=\"mDistortion\" value=\"-0.5\"/>\r\n");
}

std::string viewerGodRaysUnitDocument() {
    return settingsUnitDocument("Viewer God Rays", "uGodRaysFilter",
                                "\t<u32 name=\"mMode\" value=\"0\"/>\r\n"
                                "\t<bool name=\"mUseOcclusionAlpha\" value=\"true\"/>\r\n");
}

std::string viewerOcclusionUnitDocument() {
    return settingsUnitDocument("Viewer Ambient Occlusion", "uAmbientOcclusionFilter",
                                "\t<u32 name=\"mOccluderNum\" value=\"16\"/>\r\n");
}

std::string viewerEdgeAAUnitDocument() {
    return settingsUnitDocument("Viewer Edge Anti-Aliasing", "uEdgeAntiAliasingFilter", "");
}

std::string viewerColourFogUnitDocument() {
    return settingsUnitDocument("Viewer Colour Fog", "uColorFogFilter",
                                "\t<f32 name=\"mDepthEnd\" value=\"20000\"/>\r\n");
}

std::string viewerScatteringUnitDocument() {
    return settingsUnitDocument("Viewer Light Scattering", "uLightScatteringFilter",
                                "\t<f32 name=\"mBlendFactor\" value=\"0.25\"/>\r\n");
}

std::string viewerTVNoiseUnitDocument() {
    // Drawn over the shapes: noise, scanlines, the rolling bar (a dark band, three fifths opaque,
    // climbing the picture) and now and then a sync shock.
    return filterHeader("Viewer TV Noise", "uTVNoiseFilter") +
           "\t<u8 name=\"mBlankAlpha\" value=\"150\"/>\r\n"
           "\t<f32 name=\"mBlankSpeed\" value=\"4\"/>\r\n"
           "\t<f32 name=\"mShockNoiseFreq\" value=\"0.05\"/>\r\n"
           "\t<f32 name=\"mHSyncNoiseAmplitude\" value=\"0.01\"/>\r\n"
           "\t<f32 name=\"mVSyncNoiseAmplitude\" value=\"0.05\"/>\r\n"
           "\t<f32 name=\"mScaleCrCb\" value=\"0.6\"/>\r\n"
           "\t<f32 name=\"mScanlineAlpha\" value=\"0.35\"/>\r\n"
           "</class>\r\n";
}

std::string viewerVolumeNoiseUnitDocument() {
    return settingsUnitDocument("Viewer Volume Noise", "uVolumeNoiseFilter",
                                "\t<f32 name=\"mSpeed\" value=\"0.002\"/>\r\n");
}

std::string viewerVolumeNoiseDocument() {
    // Drawn over the shapes: a pale drifting mist added over the far part of the picture.
    return filterHeader("Viewer Volume Noise", "uVolumeNoiseFilter") +
           "\t<f32 name=\"mSpeed\" value=\"0.002\"/>\r\n"
           "\t<vector4 name=\"mColor\" x=\"0.55\" y=\"0.6\" z=\"0.7\" w=\"0.5\"/>\r\n"
           "\t<f32 name=\"mBias\" value=\"-0.3\"/>\r\n"
           "\t<f32 name=\"mTexScale\" value=\"1.5\"/>\r\n"
           "\t<f32 name=\"mDepthCenter\" value=\"0.97\"/>\r\n"
           "</class>\r\n";
}

std::string viewerNoiseFogUnitDocument() {
    return settingsUnitDocument("Viewer Noise Fog", "uNoiseFogFilter", "");
}

std::string viewerHazeUnitDocument() {
    return settingsUnitDocument("Viewer Haze", "uHazeFilter",
                                "\t<f32 name=\"mHazeScale\" value=\"0.02\"/>\r\n");
}

std::string viewerHazeDocument() {
    // Drawn over the shapes: heat haze from the scene's depth, wavering the picture near the
    // ground and more with distance.
    return filterHeader("Viewer Haze", "uHazeFilter") +
           "\t<f32 name=\"mHazeScale\" value=\"0.012\"/>\r\n"
           "\t<bool name=\"mSrcZ\" value=\"true\"/>\r\n"
           "\t<f32 name=\"mNoiseTexScale\" value=\"3\"/>\r\n"
           "\t<f32 name=\"mDepthStart\" value=\"100\"/>\r\n"
           "\t<f32 name=\"mDepthEnd\" value=\"1500\"/>\r\n"
           "\t<f32 name=\"mHeightStart\" value=\"150\"/>\r\n"
           "\t<f32 name=\"mHeightEnd\" value=\"0\"/>\r\n"
           "</class>\r\n";
}

std::string viewerCrossFadeUnitDocument() {
    return settingsUnitDocument("Viewer Cross Fade", "uCrossFadeFilter",
                                "\t<f32 name=\"mBlend\" value=\"0.5\"/>\r\n");
}

std::string viewerOutlineUnitDocument() {
    return settingsUnitDocument("Viewer Outline", "uOutlineFilter",
                                "\t<s32 name=\"mOutlineType\" value=\"3\"/>\r\n");
}

std::string viewerOutlineDocument() {
    // Drawn over the shapes: dark outlines where the depth steps by more than two fifths toward the back
    // (the screen outline's depth variant; the shapes carry no object ids).
    std::string detectors;
    for (int i = 0; i < 4; ++i)
        detectors += std::string("\t\t<class type=\"uOutlineFilter::Detector\">\r\n\t\t\t<s32 name=\"mType\" value=\"") +
                     (i == 0 ? "3" : "0") +
                     "\"/>\r\n\t\t\t<f32 name=\"mDepthEnd\" value=\"100000\"/>\r\n"
                     "\t\t\t<f32 name=\"mDepthBias\" value=\"0.4\"/>\r\n\t\t</class>\r\n";
    return filterHeader("Viewer Outline Draw", "uOutlineFilter") +
           "\t<s32 name=\"mOutlineType\" value=\"5\"/>\r\n"
           "\t<array name=\"mDetector\" type=\"class\" count=\"4\">\r\n" + detectors + "\t</array>\r\n"
           "\t<array name=\"mColor\" type=\"vector4\" count=\"4\">\r\n"
           "\t\t<vector4 x=\"0.05\" y=\"0.05\" z=\"0.1\" w=\"0.9\"/>\r\n"
           "\t\t<vector4 x=\"1\" y=\"1\" z=\"1\" w=\"1\"/>\r\n"
           "\t\t<vector4 x=\"1\" y=\"1\" z=\"1\" w=\"1\"/>\r\n"
           "\t\t<vector4 x=\"1\" y=\"1\" z=\"1\" w=\"1\"/>\r\n"
           "\t</array>\r\n"
           "</class>\r\n";
}

bool generateViewerFilterData(DataSet& set) {
    return writeDocument(set, viewer_scenes::kFilterBloom, viewerBloomFilterDocument()) &&
           writeDocument(set, viewer_scenes::kFilterToneMap, viewerToneMapDocument()) &&
           writeDocument(set, viewer_scenes::kFilterBlur, viewerBlurFilterDocument()) &&
           writeDocument(set, viewer_scenes::kFilterFishEye, viewerFishEyeDocument()) &&
           writeDocument(set, viewer_scenes::kFilterRadialBlur, viewerRadialBlurDocument()) &&
           writeDocument(set, viewer_scenes::kFilterMotionBlurUnit, viewerMotionBlurUnitDocument()) &&
           writeDocument(set, viewer_scenes::kFilterAberrationUnit, viewerAberrationUnitDocument()) &&
           writeDocument(set, viewer_scenes::kFilterGodRaysUnit, viewerGodRaysUnitDocument()) &&
           writeDocument(set, viewer_scenes::kFilterOcclusionUnit, viewerOcclusionUnitDocument()) &&
           writeDocument(set, viewer_scenes::kFilterEdgeAAUnit, viewerEdgeAAUnitDocument()) &&
           writeDocument(set, viewer_scenes::kFilterColourFogUnit, viewerColourFogUnitDocument()) &&
           writeDocument(set, viewer_scenes::kFilterScatteringUnit, viewerScatteringUnitDocument()) &&
           writeDocument(set, viewer_scenes::kFilterTVNoiseUnit, viewerTVNoiseUnitDocument()) &&
           writeDocument(set, viewer_scenes::kFilterVolumeNoiseUnit, viewerVolumeNoiseUnitDocument()) &&
           writeDocument(set, viewer_scenes::kFilterNoiseFogUnit, viewerNoiseFogUnitDocument()) &&
           writeDocument(set, viewer_scenes::kFilterHazeUnit, viewerHazeUnitDocument()) &&
           writeDocument(set, viewer_scenes::kFilterHaze, viewerHazeDocument()) &&
           writeDocument(set, viewer_scenes::kFilterOutline, viewerOutlineDocument()) &&
           writeDocument(set, viewer_scenes::kFilterVolumeNoise, viewerVolumeNoiseDocument()) &&
           writeDocument(set, viewer_scenes::kFilterCrossFadeUnit, viewerCrossFadeUnitDocument()) &&
           writeDocument(set, viewer_scenes::kFilterOutlineUnit, viewerOutlineUnitDocument());
}

}  // namespace datagen
