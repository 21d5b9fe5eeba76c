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
    return filterHeader("Viewer Tone Map", "uToneMapControl") +
           "\t<u32 name=\"mToneMapType\" value=\"1\"/>\r\n" + "</class>\r\n";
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

bool generateViewerFilterData(DataSet& set) {
    return writeDocument(set, viewer_scenes::kFilterBloom, viewerBloomFilterDocument()) &&
           writeDocument(set, viewer_scenes::kFilterToneMap, viewerToneMapDocument()) &&
           writeDocument(set, viewer_scenes::kFilterBlur, viewerBlurFilterDocument()) &&
           writeDocument(set, viewer_scenes::kFilterFishEye, viewerFishEyeDocument());
}

}  // namespace datagen
