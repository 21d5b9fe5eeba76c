/*
 * Builds the viewer's model scenes as data: XML unit documents assembled from string pieces, and
 * one collision mesh assembled from quads and triangles. Each document starts with the shared
 * header, which leaves its class element open, then adds its own properties and closes the element
 * itself. The mesh builder gathers three parts, which are serialized to one collision resource.
 * The generating function runs these builders, writes each result under the native folder, and
 * stops at the first write that fails.
 */
#include "tools/datagen/viewer_model_data.h"

#include <cstdio>

#include "game/host/viewer_scenes.h"
#include "tools/datagen/model_data.h"

namespace datagen {

namespace {

// Drawn in the camera view pass of the primary scene's view.
std::string modelHeader(const char* name, const char* type) {
    // The class element stays open here, so each caller must end its document with the closing
    // tag. Name and type go in unescaped and must not contain XML special characters.
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<class name=\"") + name + "\" type=\"" + type +
           "\">\r\n\t<u32 name=\"mDrawMode\" value=\"1\"/>\r\n\t<u32 name=\"mDrawView\" value=\"1\"/>\r\n";
}

std::string modelResource(const char* path) {
    return std::string("\t<custom name=\"mpModel\" ctype=\"resource\" rtype=\"rModel\" path=\"") + path + "\"/>\r\n";
}

// %g keeps six significant digits and drops trailing zeros, so -1900.0f becomes "-1900". The
// longest float text is far shorter than the 32-byte buffer.
std::string modelNumber(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(v));
    return text;
}

// Height is not stored because the crate document writes y = 0. From the camera the three rows lie
// about 621, 1138 and 2393 units away, one in each range split at 800 and 2000.
struct CratePlace {
    const char* document;
    const char* name;
    float x, z;
};
// The scene's camera stands at (0, 180, 420) looking at (0, 60, -600).
constexpr CratePlace kCrates[] = {
    {viewer_scenes::kModelCrateNear, "Viewer Crate Near", -170.0f, -150.0f},
    {viewer_scenes::kModelCrateMid, "Viewer Crate Mid", 90.0f, -700.0f},
    {viewer_scenes::kModelCrateFar, "Viewer Crate Far", 560.0f, -1900.0f},
};

struct GroundPoint {
    float x, y, z;
};

// A quad's two triangles; corners counter-clockwise seen from the side the surface faces.
void groundQuad(SbcWriterPart& part, GroundPoint a, GroundPoint b, GroundPoint c, GroundPoint d, uint16_t attribute) {
    // The vertex array is flat, three floats to a vertex, so this must be read before the new
    // corners are appended. For a part's second quad, 12 floats give first = 4 and triangles (4,
    // 5, 6) and (4, 6, 7). Indices are 16-bit and count from the start of the part.
    const auto first = uint16_t(part.vertices.size() / 3);
    for (const GroundPoint& p : {a, b, c, d}) part.vertices.insert(part.vertices.end(), {p.x, p.y, p.z});
    // Both triangles share the a-c diagonal and keep the corner order, so they face the same way.
    part.triangles.push_back({{first, uint16_t(first + 1), uint16_t(first + 2)}, attribute});
    part.triangles.push_back({{first, uint16_t(first + 2), uint16_t(first + 3)}, attribute});
}

void groundTriangle(SbcWriterPart& part, GroundPoint a, GroundPoint b, GroundPoint c, uint16_t attribute) {
    const auto first = uint16_t(part.vertices.size() / 3);
    for (const GroundPoint& p : {a, b, c}) part.vertices.insert(part.vertices.end(), {p.x, p.y, p.z});
    part.triangles.push_back({{first, uint16_t(first + 1), uint16_t(first + 2)}, attribute});
}

}  // namespace

SbcWriterMesh viewerGroundMesh() {
    SbcWriterMesh mesh;
    mesh.attributes = {0x1, 0x4};
    // Triangles carry an index into the attribute list above, not the attribute word itself;
    // reordering that list means changing these two.
    const uint16_t ground = 0, wall = 1;
    SbcWriterPart plate;
    groundQuad(plate, {-160, 0, -400}, {-160, 0, -125}, {100, 0, -125}, {100, 0, -400}, ground);
    // The platform: its top and its four sides.
    SbcWriterPart platform;
    {
        const float x0 = 5, x1 = 110, z0 = -250, z1 = -130, h = kViewerPlatformHeight;
        groundQuad(platform, {x0, h, z0}, {x0, h, z1}, {x1, h, z1}, {x1, h, z0}, ground);
        groundQuad(platform, {x0, 0, z1}, {x1, 0, z1}, {x1, h, z1}, {x0, h, z1}, wall);  // +z
        groundQuad(platform, {x1, 0, z0}, {x0, 0, z0}, {x0, h, z0}, {x1, h, z0}, wall);  // -z
        groundQuad(platform, {x0, 0, z0}, {x0, 0, z1}, {x0, h, z1}, {x0, h, z0}, wall);  // -x
        groundQuad(platform, {x1, 0, z1}, {x1, 0, z0}, {x1, h, z0}, {x1, h, z1}, wall);  // +x
    }
    // The ramp: its slope, its two side triangles and the wall at its high end.
    SbcWriterPart ramp;
    {
        // Low and high refer to the surface's height, not to x: xHigh is the smaller coordinate.
        // The slope climbs 18 over 90 units, about 11 degrees.
        const float xLow = -60, xHigh = -150, z0 = -320, z1 = -190, h = kViewerRampHeight;
        groundQuad(ramp, {xLow, 0, z0}, {xHigh, h, z0}, {xHigh, h, z1}, {xLow, 0, z1}, ground);
        groundTriangle(ramp, {xLow, 0, z1}, {xHigh, h, z1}, {xHigh, 0, z1}, wall);  // +z
        groundTriangle(ramp, {xLow, 0, z0}, {xHigh, 0, z0}, {xHigh, h, z0}, wall);  // -z
        groundQuad(ramp, {xHigh, 0, z1}, {xHigh, h, z1}, {xHigh, h, z0}, {xHigh, 0, z0}, wall);  // -x
    }
    // This order fixes the part numbers given in the header.
    mesh.parts = {plate, platform, ramp};
    return mesh;
}

std::string viewerSkyDocument() {
    return modelHeader("Viewer Sky", "uModelSky") + modelResource(kSkyModelPath) +
           "\t<s32 name=\"mVFCullLevel\" value=\"0\"/>\r\n\t<f32 name=\"mFogMulRate\" value=\"1\"/>\r\n"
           "\t<f32 name=\"mFogAddRate\" value=\"1\"/>\r\n</class>\r\n";
}

std::string viewerCrateDocument(uint32_t index) {
    // The index wraps, so 3 gives the near crate again.
    const CratePlace& c = kCrates[index % 3];
    return modelHeader(c.name, "uBaseModel") + "\t<vector3 name=\"mPos\" x=\"" + modelNumber(c.x) + "\" y=\"0\" z=\"" +
           modelNumber(c.z) + "\"/>\r\n" + modelResource(kCrateModelPath) + "</class>\r\n";
}

std::string viewerFigureDocument() {
    // Between the near and the middle crate, facing +x; it walks a circle away from the camera
    // and back.
    return modelHeader("Viewer Figure", "uViewerFigure") + "\t<vector3 name=\"mPos\" x=\"-28\" y=\"0\" z=\"-170\"/>\r\n" +
           "\t<vector3 name=\"mAngle\" x=\"0\" y=\"1.5708\" z=\"0\"/>\r\n" + modelResource(kFigureModelPath) +
           "</class>\r\n";
}

std::string viewerUpdateFigureDocument(bool vertexUpdate) {
    // Side by side, facing +x: the plain figure on the left, the vertex-update one on the right.
    const char* x = vertexUpdate ? "45" : "-95";
    // The two figures stand 140 units apart and differ only in name, x and model.
    return modelHeader(vertexUpdate ? "Viewer Update Figure" : "Viewer Plain Figure", "uViewerFigure") +
           "\t<vector3 name=\"mPos\" x=\"" + x + "\" y=\"0\" z=\"-170\"/>\r\n" +
           "\t<vector3 name=\"mAngle\" x=\"0\" y=\"1.5708\" z=\"0\"/>\r\n" +
           modelResource(vertexUpdate ? kFigureUpdateModelPath : kFigureModelPath) + "</class>\r\n";
}

bool generateViewerModelData(DataSet& set) {
    // The path constant has no extension, so it is added here.
    if (!set.write(std::string("nativePC\\") + kViewerGroundPath + ".sbc", writeSbc(viewerGroundMesh()))) return false;
    for (const bool vertexUpdate : {false, true}) {
        const std::string text = viewerUpdateFigureDocument(vertexUpdate);
        const char* name = vertexUpdate ? viewer_scenes::kUpdateFigure : viewer_scenes::kUpdateFigurePlain;
        if (!set.write(std::string("nativePC\\") + name, text.data(), text.size())) return false;
    }
    {
        const std::string text = viewerFigureDocument();
        if (!set.write(std::string("nativePC\\") + viewer_scenes::kModelFigure, text.data(), text.size())) return false;
    }
    {
        const std::string text = viewerSkyDocument();
        if (!set.write(std::string("nativePC\\") + viewer_scenes::kModelSky, text.data(), text.size())) return false;
    }
    // The bound, the modulo in the crate document and the table's length must agree. The same
    // index picks both text and file name, keeping each crate with its own document.
    for (uint32_t i = 0; i < 3; ++i) {
        const std::string text = viewerCrateDocument(i);
        if (!set.write(std::string("nativePC\\") + kCrates[i].document, text.data(), text.size())) return false;
    }
    return true;
}

}  // namespace datagen
