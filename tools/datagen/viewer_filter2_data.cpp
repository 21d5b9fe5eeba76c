#include "tools/datagen/viewer_filter2_data.h"

#include "game/host/viewer_scenes.h"

namespace datagen {

namespace {

// Drawn in the primary scene's view.
std::string filter2Header(const char* name, const char* type) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<class name=\"") + name +
           "\" type=\"" + type +
           "\">\r\n\t<u32 name=\"mDrawMode\" value=\"1\"/>\r\n\t<u32 name=\"mDrawView\" "
           "value=\"1\"/>\r\n";
}

bool writeFilter2Document(DataSet& set, const char* path, const std::string& text) {
    return set.write(std::string("nativePC\\") + path, text.data(), text.size());
}

}  // namespace

std::string viewerGodRaysDocument() {
    // Mode 2 (three smearing passes) from a point light at the white sphere's centre; the bright
    // part of the picture above 0.85 streams out from it, tinted warm. Without the depth cut-off:
    // the sphere lies in front of its own centre, so the cut-off would mask the sphere itself.
    return filter2Header("Viewer God Rays", "uGodRaysFilter") +
           "\t<u32 name=\"mMode\" value=\"2\"/>\r\n"
           "\t<u32 name=\"mQuality\" value=\"2\"/>\r\n"
           "\t<u32 name=\"mIterativeNum\" value=\"3\"/>\r\n"
           "\t<bool name=\"mCutoff\" value=\"false\"/>\r\n"
           "\t<bool name=\"mUsePoint\" value=\"true\"/>\r\n"
           "\t<vector3 name=\"mPoint\" x=\"0\" y=\"80\" z=\"-20\"/>\r\n"
           "\t<f32 name=\"mStartZ\" value=\"20000\"/>\r\n"
           "\t<f32 name=\"mEndZ\" value=\"40000\"/>\r\n"
           "\t<f32 name=\"mThreshold\" value=\"0.85\"/>\r\n"
           "\t<f32 name=\"mDecay\" value=\"0.92\"/>\r\n"
           "\t<f32 name=\"mScale\" value=\"1\"/>\r\n"
           "\t<vector4 name=\"mColor\" x=\"1\" y=\"0.85\" z=\"0.6\" w=\"0.8\"/>\r\n"
           "</class>\r\n";
}

std::string viewerFilters2BloomDocument() {
    return filter2Header("Viewer Bloom II", "uBloomFilter") +
           "\t<f32 name=\"mBloomThrethold\" value=\"0.8\"/>\r\n"
           "\t<f32 name=\"mBloomDispersion\" value=\"6\"/>\r\n"
           "\t<vector3 name=\"mBloomColor\" x=\"1.2\" y=\"1.2\" z=\"1.3\"/>\r\n"
           "</class>\r\n";
}

std::string viewerEdgeAADocument() {
    // Colour steps only (depth factor 0): the software device keeps its depth buffers apart from
    // the readable depth texture.
    return filter2Header("Viewer Edge AA", "uEdgeAntiAliasingFilter") +
           "\t<s32 name=\"mAntiAliasingType\" value=\"1\"/>\r\n"
           "\t<f32 name=\"mDepthFactor\" value=\"0\"/>\r\n"
           "\t<f32 name=\"mSamplingFactor\" value=\"0.5\"/>\r\n"
           "</class>\r\n";
}

std::string viewerAberrationDocument() {
    // Red drawn in toward the middle and blue out: fringes a few pixels wide at the corners.
    return filter2Header("Viewer Chromatic Aberration II", "uChromaticAberrationFilter") +
           "\t<f32 name=\"mDistortion\" value=\"-2.5\"/>\r\n"
           "\t<f32 name=\"mScaler\" value=\"1\"/>\r\n"
           "</class>\r\n";
}

std::string viewerOcclusionDocument() {
    return filter2Header("Viewer Ambient Occlusion II", "uAmbientOcclusionFilter") +
           "\t<u32 name=\"mOccluderNum\" value=\"12\"/>\r\n"
           "\t<u32 name=\"mBlurTapNum\" value=\"7\"/>\r\n"
           "</class>\r\n";
}

std::string viewerOcclusionSplitDocument() {
    // Both terms on quarter-size maps (resolution 4) with eight occluders, wider radii and a
    // doubled composite: the creases where the shapes meet the floor darken plainly.
    return filter2Header("Viewer Ambient Occlusion Split", "uAmbientOcclusionFilter") +
           "\t<u32 name=\"mResolution\" value=\"4\"/>\r\n"
           "\t<u32 name=\"mOccluderNum\" value=\"8\"/>\r\n"
           "\t<u32 name=\"mBlurTapNum\" value=\"5\"/>\r\n"
           "\t<f32 name=\"mLocalSpaceOccRadius\" value=\"8\"/>\r\n"
           "\t<f32 name=\"mGlobalSpaceOccRadius\" value=\"20\"/>\r\n"
           "\t<f32 name=\"mIntensity\" value=\"2\"/>\r\n"
           "</class>\r\n";
}

bool generateViewerFilter2Data(DataSet& set) {
    return writeFilter2Document(set, viewer_scenes::kFilters2, viewerGodRaysDocument()) &&
           writeFilter2Document(set, viewer_scenes::kFilters2Bloom, viewerFilters2BloomDocument()) &&
           writeFilter2Document(set, viewer_scenes::kFilters2EdgeAA, viewerEdgeAADocument()) &&
           writeFilter2Document(set, viewer_scenes::kFilters3Aberration, viewerAberrationDocument()) &&
           writeFilter2Document(set, viewer_scenes::kFilters3Occlusion, viewerOcclusionDocument()) &&
           writeFilter2Document(set, viewer_scenes::kOcclusionSplit, viewerOcclusionSplitDocument());
}

}  // namespace datagen
