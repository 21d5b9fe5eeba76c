#include "tools/datagen/viewer_scene_data.h"

#include <cstdio>

#include "game/host/viewer_scenes.h"
#include "tools/datagen/effect_2d_data.h"
#include "tools/datagen/effect_resource_data.h"
#include "tools/datagen/effect_simple_data.h"

namespace datagen {

namespace {

// The resource name of a data path: no native folder, no extension.
std::string resourceName(const char* dataPath) {
    std::string name = dataPath;
    const std::string native = "nativePC\\";
    if (name.compare(0, native.size(), native) == 0) name.erase(0, native.size());
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return name;
}

std::string header(const char* name, const char* type) {
    // Drawn, in the primary scene's view.
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<class name=\"") + name + "\" type=\"" + type +
           "\">\r\n\t<u32 name=\"mDrawMode\" value=\"1\"/>\r\n\t<u32 name=\"mDrawView\" value=\"1\"/>\r\n";
}

std::string resource(const char* property, const char* type, const std::string& path) {
    return std::string("\t<custom name=\"") + property + "\" ctype=\"resource\" rtype=\"" + type + "\" path=\"" +
           path + "\"/>\r\n";
}

std::string number(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(v));
    return text;
}

// A 2D effect's picture is centred 320 x 240 pixels past its screen position: four effects
// 280 pixels apart across the upper half of the screen, the model solids on the right of the
// lower half.
struct Effect2DPlace {
    const char* documentPath;
    const char* effectPath;
    const char* name;
    float centreX, centreY;
};
constexpr Effect2DPlace kEffect2D[] = {
    {viewer_scenes::kE2DSparks, kEffect2DSparksPath, "Viewer 2D Sparks", 220.0f, 200.0f},
    {viewer_scenes::kE2DRibbon, kEffect2DRibbonPath, "Viewer 2D Ribbon", 500.0f, 200.0f},
    {viewer_scenes::kE2DChains, kEffect2DChainsPath, "Viewer 2D Chains", 780.0f, 200.0f},
    {viewer_scenes::kE2DWave, kEffect2DWavePath, "Viewer 2D Wave Lines", 1060.0f, 200.0f},
    {viewer_scenes::kE2DModels, kEffect2DModelPath, "Viewer 2D Model Solids", 1110.0f, 590.0f},
};
constexpr uint32_t kEffect2DCount = sizeof kEffect2D / sizeof kEffect2D[0];

struct SimplePlace {
    const char* documentPath;
    const char* name;
    float x;
};
// As the scene's camera sees them (from in front, above): entry 0 on the left.
constexpr SimplePlace kSimple[] = {
    {viewer_scenes::kSimpleBillboards, "Viewer Simple Billboards", 165.0f},
    {viewer_scenes::kSimplePolygons, "Viewer Simple Polygons", 55.0f},
    {viewer_scenes::kSimpleSized, "Viewer Simple Sized Billboards", -55.0f},
    {viewer_scenes::kSimpleFaded, "Viewer Simple Faded Billboards", -165.0f},
};
constexpr uint32_t kSimpleCount = sizeof kSimple / sizeof kSimple[0];
static_assert(kSimpleCount == kEffectSimpleEntries);

}  // namespace

std::string viewerEffect2DDocument(uint32_t index) {
    const Effect2DPlace& e = kEffect2D[index % kEffect2DCount];
    const float centreX = e.centreX, centreY = e.centreY;
    return header(e.name, "uEffect2D") + "\t<float2 name=\"mScreenPos\" x=\"" + number(centreX - 320.0f) +
           "\" y=\"" + number(centreY - 240.0f) + "\"/>\r\n" + resource("mpEffect2D", "rEffect2D", resourceName(e.effectPath)) +
           "</class>\r\n";
}

std::string viewerEffect2DTargetDocument() {
    // Drawn into its render targets, which the scene shows on quads of their own.
    return header("Viewer 2D Target Burst", "uEffect2D") +
           resource("mpEffect2D", "rEffect2D", resourceName(kEffect2DTargetPath)) + "</class>\r\n";
}

std::string viewerSimpleDocument(uint32_t index) {
    const SimplePlace& s = kSimple[index % kSimpleCount];
    return header(s.name, "uSimpleEffect") + "\t<vector3 name=\"mPos\" x=\"" + number(s.x) +
           "\" y=\"0\" z=\"0\"/>\r\n" + resource("mpEffectList", "rEffectList", resourceName(kEffectSimpleGridPath)) +
           "\t<u32 name=\"mListNo\" value=\"" + std::to_string(index % kSimpleCount) + "\"/>\r\n" +
           resource("mpVertices", "rVertices", resourceName(kEffectGridPath)) + "</class>\r\n";
}

std::string viewerCollisionDocument() {
    return header("Viewer Collision", "uViewerCollision") + "</class>\r\n";
}

std::string viewerContactsDocument() {
    return header("Viewer Contacts", "uViewerContacts") + "</class>\r\n";
}

std::string viewerSweepsDocument() {
    return header("Viewer Sweeps", "uViewerSweeps") + "</class>\r\n";
}

std::string viewerWorldDocument() {
    return header("Viewer World", "uViewerWorld") + "</class>\r\n";
}

std::string viewerCollidersDocument() {
    return header("Viewer Colliders", "uViewerColliders") + "</class>\r\n";
}

std::string viewerGeometryUnitsDocument() {
    return header("Viewer Geometry Units", "uViewerGeometryUnits") + "</class>\r\n";
}

std::string viewerChainUnitDocument() {
    // The chains scene's figure with its chain joints.
    return header("Viewer Chain Unit", "uViewerChainUnit") +
           "\t<custom name=\"mpModel\" ctype=\"resource\" rtype=\"rModel\" path=\"model\\figure_chains\"/>\r\n"
           "</class>\r\n";
}

std::string viewerMultiBlurDocument() {
    return header("Viewer Multi Blur", "uViewerMultiBlur") + "</class>\r\n";
}

std::string viewerDeferredDocument() {
    return header("Viewer Deferred", "uViewerDeferred") + "</class>\r\n";
}

std::string viewerSkinMeshDocument() {
    return header("Viewer Skin Mesh", "uViewerSkinMesh") + "</class>\r\n";
}

namespace {

// A member of a unit set: a unit of `type` with `body`'s properties, drawn in the primary
// scene's view.
std::string setMember(const char* type, const std::string& body) {
    return std::string("\t\t<classref type=\"") + type + "\">\r\n\t<u32 name=\"mDrawMode\" value=\"1\"/>\r\n" +
           "\t<u32 name=\"mDrawView\" value=\"1\"/>\r\n" + body + "\t\t</classref>\r\n";
}

// The properties of a document made by `header`: its lines between the header and the end.
std::string bodyOf(const std::string& document) {
    const std::string view = "<u32 name=\"mDrawView\" value=\"1\"/>\r\n";
    const size_t from = document.find(view) + view.size();
    return document.substr(from, document.rfind("</class>") - from);
}

}  // namespace

std::string viewerShadowSunDocument() {
    // The sun lower, behind the camera's left shoulder, its stable shadow in three
    // texel-stable splits; the spot light from the upper left with its cached static casters; a
    // lamp over the shapes on the positive x side whose point shadow is a VSM cube atlas (soft
    // edges), its static casters (all the shapes) drawn once into the atlas cache, so that a
    // frame copies the cached faces instead of drawing the six; a capsule region along the red box, which dims it; the projector casting the grid
    // onto the floor.
    const std::string sun = "\t<vector3 name=\"mLightDir\" x=\"0.55\" y=\"0.6\" z=\"-0.58\"/>\r\n"
                            "\t<f32 name=\"mShadowViewDistance\" value=\"2400\"/>\r\n"
                            "\t<f32 name=\"mBackforwardViewDistance\" value=\"1500\"/>\r\n"
                            "\t<u32 name=\"mMapSize\" value=\"512\"/>\r\n"
                            "\t<u32 name=\"mPCFType\" value=\"1\"/>\r\n"
                            "\t<f32 name=\"mShadowDepthBias\" value=\"0.0005\"/>\r\n"
                            "\t<f32 name=\"mShadowSlopeScaledDepthBias\" value=\"2\"/>\r\n"
                            "\t<bool name=\"mCascadeEnable\" value=\"true\"/>\r\n"
                            "\t<u32 name=\"mCascadeMode\" value=\"3\"/>\r\n";
    const std::string lamp = "\t<vector3 name=\"mLightPos\" x=\"260\" y=\"250\" z=\"-40\"/>\r\n"
                             "\t<f32 name=\"mShadowViewDistance\" value=\"600\"/>\r\n"
                             "\t<u32 name=\"mShadowMapType\" value=\"1\"/>\r\n"
                             "\t<u32 name=\"mMapSize\" value=\"256\"/>\r\n"
                             "\t<f32 name=\"mShadowAttn\" value=\"0.9\"/>\r\n"
                             "\t<bool name=\"ShadowMapCacheEnable\" value=\"true\"/>\r\n";
    const std::string capsule = "\t<vector3 name=\"mPosA\" x=\"-250\" y=\"60\" z=\"60\"/>\r\n"
                                "\t<vector3 name=\"mPosB\" x=\"-190\" y=\"60\" z=\"60\"/>\r\n"
                                "\t<f32 name=\"mStart\" value=\"40\"/>\r\n"
                                "\t<f32 name=\"mEnd\" value=\"110\"/>\r\n";
    return header("Viewer Shadows", "uViewerUnitSet") +
           "\t<array name=\"mpUnits\" type=\"classref\" count=\"5\">\r\n" + setMember("uStableShadow", sun) +
           setMember("uSpotShadow", bodyOf(viewerShadowSpotDocument())) + setMember("uPointShadow", lamp) +
           setMember("uCapsuleShadowRegion", capsule) +
           setMember("uProjectionTexture", bodyOf(viewerShadowProjectionDocument())) + "\t</array>\r\n</class>\r\n";
}

// A projector straight above the middle, orthographic over 600 x 600, casting the grid slide
// onto the floor and the shapes, its top edge toward the camera: the arrow lies on the open
// floor in front of the middle sphere (behind it the sphere would hide it), pointing at the
// viewer. Its range holds only the shapes (the tallest 180 high) and the floor: from 210 above
// the floor to 15 below it, so that the volume's footprint on the screen stays small; faded in
// over its first 20 units and out over its last 5 (below the floor's top).
std::string viewerShadowProjectionDocument() {
    return header("Viewer Projector", "uProjectionTexture") +
           resource("mpTexture", "rTexture", "system\\texture\\ProjectorGrid_LIN") +
           "\t<vector4 name=\"mColor\" x=\"1\" y=\"1\" z=\"1\" w=\"0.85\"/>\r\n"
           "\t<u32 name=\"mProjectionMode\" value=\"0\"/>\r\n"
           "\t<vector3 name=\"mCameraPos\" x=\"0\" y=\"900\" z=\"0\"/>\r\n"
           "\t<vector3 name=\"mCameraDir\" x=\"0\" y=\"-1\" z=\"0\"/>\r\n"
           "\t<vector3 name=\"mUpVector\" x=\"0\" y=\"0\" z=\"-1\"/>\r\n"
           "\t<f32 name=\"mNear\" value=\"690\"/>\r\n"
           "\t<f32 name=\"mFar\" value=\"915\"/>\r\n"
           "\t<f32 name=\"mWidth\" value=\"600\"/>\r\n"
           "\t<f32 name=\"mHeight\" value=\"600\"/>\r\n"
           "\t<f32 name=\"mUVWrap\" value=\"0\"/>\r\n"
           "\t<f32 name=\"mFadeInEnd\" value=\"710\"/>\r\n"
           "\t<f32 name=\"mFadeOutStart\" value=\"910\"/>\r\n"
           "</class>\r\n";
}

std::string viewerShadowSpotDocument() {
    // A spot light from the upper left onto the middle of the shapes, its static casters (the
    // shapes carry the static bit) drawn once into the map cache.
    return header("Viewer Spot Shadow", "uSpotShadow") +
           "\t<vector3 name=\"mLightPos\" x=\"-420\" y=\"520\" z=\"-260\"/>\r\n"
           "\t<vector3 name=\"mLightDir\" x=\"0.5838\" y=\"-0.7228\" z=\"0.3697\"/>\r\n"
           "\t<f32 name=\"mLightCone\" value=\"64\"/>\r\n"
           "\t<f32 name=\"mLightSpread\" value=\"18\"/>\r\n"
           "\t<f32 name=\"mShadowViewDistance\" value=\"1600\"/>\r\n"
           "\t<f32 name=\"mShadowAttn\" value=\"0.9\"/>\r\n"
           "\t<u32 name=\"mPCFType\" value=\"1\"/>\r\n"
           "\t<f32 name=\"mShadowDepthBias\" value=\"0.00002\"/>\r\n"
           "\t<f32 name=\"mShadowSlopeScaledDepthBias\" value=\"2\"/>\r\n"
           "\t<bool name=\"ShadowMapCacheEnable\" value=\"true\"/>\r\n"
           "</class>\r\n";
}

// A spot shadow the shadow system manages (rated, faded), from `position` along `direction`.
std::string viewerShadowPoolDocument(const char* name, const char* position, const char* direction, const char* bias) {
    return header(name, "uSpotShadow") + std::string("\t<vector3 name=\"mLightPos\" ") + position + "/>\r\n" +
           "\t<vector3 name=\"mLightDir\" " + direction + "/>\r\n" +
           "\t<f32 name=\"mLightCone\" value=\"48\"/>\r\n"
           "\t<f32 name=\"mLightSpread\" value=\"18\"/>\r\n"
           "\t<f32 name=\"mShadowViewDistance\" value=\"1300\"/>\r\n"
           "\t<f32 name=\"mShadowAttn\" value=\"0.8\"/>\r\n"
           "\t<u32 name=\"mPCFType\" value=\"1\"/>\r\n"
           "\t<u32 name=\"mMapSize\" value=\"256\"/>\r\n"
           "\t<f32 name=\"mShadowDepthBias\" value=\"0.00002\"/>\r\n"
           "\t<f32 name=\"mShadowSlopeScaledDepthBias\" value=\"2\"/>\r\n"
           "\t<u32 name=\"mManagedType\" value=\"3\"/>\r\n"
           "\t<f32 name=\"mPriorityBias\" value=\"" + bias + "\"/>\r\n"
           "</class>\r\n";
}

// A sun's directional shadow of `type` (uStableShadow, uLightSpaceShadow): the light as the
// uniform sun's, cascades on.
std::string viewerShadowCascadeDocument(const char* name, const char* type) {
    return header(name, type) +
           "\t<vector3 name=\"mLightDir\" x=\"0.38\" y=\"0.86\" z=\"-0.34\"/>\r\n"
           "\t<f32 name=\"mShadowViewDistance\" value=\"2400\"/>\r\n"
           "\t<f32 name=\"mBackforwardViewDistance\" value=\"1500\"/>\r\n"
           "\t<u32 name=\"mMapSize\" value=\"512\"/>\r\n"
           "\t<u32 name=\"mPCFType\" value=\"1\"/>\r\n"
           "\t<f32 name=\"mShadowDepthBias\" value=\"0.0005\"/>\r\n"
           "\t<f32 name=\"mShadowSlopeScaledDepthBias\" value=\"4\"/>\r\n"
           "</class>\r\n";
}

// The figure of the models scene walking its circle over its ground, drawn in the view, as a
// shadow caster (0x8) and as a receiver (0x4); a crate beside its circle the same; the lamp
// high above the circle's far side, a point light's shadow reaching well past the ground, so
// that its light is strong enough over the ground for the shadows to show.
std::string viewerModelShadowFigureDocument() {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<class name=\"Viewer Shadow Figure\" "
                       "type=\"uViewerFigure\">\r\n\t<u32 name=\"mDrawMode\" value=\"13\"/>\r\n"
                       "\t<u32 name=\"mDrawView\" value=\"1\"/>\r\n"
                       "\t<vector3 name=\"mPos\" x=\"-28\" y=\"0\" z=\"-170\"/>\r\n"
                       "\t<vector3 name=\"mAngle\" x=\"0\" y=\"1.5708\" z=\"0\"/>\r\n") +
           resource("mpModel", "rModel", "model\\figure") + "</class>\r\n";
}

std::string viewerModelShadowCrateDocument() {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<class name=\"Viewer Shadow Crate\" "
                       "type=\"uBaseModel\">\r\n\t<u32 name=\"mDrawMode\" value=\"13\"/>\r\n"
                       "\t<u32 name=\"mDrawView\" value=\"1\"/>\r\n"
                       "\t<vector3 name=\"mPos\" x=\"-95\" y=\"0\" z=\"-150\"/>\r\n"
                       "\t<vector3 name=\"mScale\" x=\"0.5\" y=\"0.5\" z=\"0.5\"/>\r\n"
                       "\t<s32 name=\"mLODType\" value=\"1\"/>\r\n") +
           resource("mpModel", "rModel", "model\\crate") + "</class>\r\n";
}

std::string viewerModelShadowLampDocument() {
    return header("Viewer Shadow Lamp", "uPointShadow") +
           "\t<vector3 name=\"mLightPos\" x=\"40\" y=\"300\" z=\"-120\"/>\r\n"
           "\t<f32 name=\"mShadowViewDistance\" value=\"1400\"/>\r\n"
           "\t<u32 name=\"mShadowMapType\" value=\"0\"/>\r\n"
           "\t<u32 name=\"mMapSize\" value=\"512\"/>\r\n"
           "\t<u32 name=\"mPCFType\" value=\"1\"/>\r\n"
           "\t<f32 name=\"mShadowAttn\" value=\"0.9\"/>\r\n"
           "\t<f32 name=\"mShadowDepthBias\" value=\"0.00005\"/>\r\n"
           "\t<f32 name=\"mShadowSlopeScaledDepthBias\" value=\"2\"/>\r\n"
           "</class>\r\n";
}

std::string viewerFbikDocument() {
    // The default figure; the unit posing it, its settings record and its effector loops are
    // the viewer class's own.
    return header("Viewer FBIK", "uViewerFullbodyIK") + resource("mpModel", "rModel", "model\\figure") + "</class>\r\n";
}

bool generateViewerSceneData(DataSet& set) {
    for (uint32_t i = 0; i < kEffect2DCount; ++i) {
        const std::string text = viewerEffect2DDocument(i);
        if (!set.write(std::string("nativePC\\") + kEffect2D[i].documentPath, text.data(), text.size())) return false;
    }
    {
        const std::string text = viewerEffect2DTargetDocument();
        if (!set.write(std::string("nativePC\\") + viewer_scenes::kE2DTarget, text.data(), text.size())) return false;
    }
    for (uint32_t i = 0; i < kSimpleCount; ++i) {
        const std::string text = viewerSimpleDocument(i);
        if (!set.write(std::string("nativePC\\") + kSimple[i].documentPath, text.data(), text.size())) return false;
    }
    {
        const std::string text = viewerCollisionDocument();
        if (!set.write(std::string("nativePC\\") + viewer_scenes::kCollision, text.data(), text.size())) return false;
    }
    {
        const std::string text = viewerContactsDocument();
        if (!set.write(std::string("nativePC\\") + viewer_scenes::kContacts, text.data(), text.size())) return false;
    }
    {
        const std::string text = viewerSweepsDocument();
        if (!set.write(std::string("nativePC\\") + viewer_scenes::kSweeps, text.data(), text.size())) return false;
    }
    {
        const std::string text = viewerWorldDocument();
        if (!set.write(std::string("nativePC\\") + viewer_scenes::kWorld, text.data(), text.size())) return false;
    }
    {
        const std::string text = viewerCollidersDocument();
        if (!set.write(std::string("nativePC\\") + viewer_scenes::kColliders, text.data(), text.size())) return false;
    }
    {
        const std::string text = viewerChainUnitDocument();
        if (!set.write(std::string("nativePC\\") + viewer_scenes::kChainUnit, text.data(), text.size())) return false;
    }
    {
        const std::string text = viewerMultiBlurDocument();
        if (!set.write(std::string("nativePC\\") + viewer_scenes::kMultiBlur, text.data(), text.size())) return false;
    }
    {
        const std::string text = viewerDeferredDocument();
        if (!set.write(std::string("nativePC\\") + viewer_scenes::kDeferred, text.data(),
                       text.size()))
            return false;
    }
    {
        const std::string text = viewerSkinMeshDocument();
        if (!set.write(std::string("nativePC\\") + viewer_scenes::kSkinMesh, text.data(), text.size())) return false;
    }
    {
        const std::string text = viewerGeometryUnitsDocument();
        if (!set.write(std::string("nativePC\\") + viewer_scenes::kGeometryUnits, text.data(), text.size()))
            return false;
    }
    {
        const std::string text = viewerShadowSunDocument();
        if (!set.write(std::string("nativePC\\") + viewer_scenes::kShadowSun, text.data(), text.size())) return false;
    }
    {
        const struct {
            const char* path;
            const char* name;
            const char* position;
            const char* direction;
            const char* bias;
        } pool[] = {
            {viewer_scenes::kShadowPoolLeft, "Viewer Pool Left", "x=\"-420\" y=\"520\" z=\"-260\"",
             "x=\"0.5838\" y=\"-0.7228\" z=\"0.3697\"", "0.05"},
            {viewer_scenes::kShadowPoolRight, "Viewer Pool Right", "x=\"420\" y=\"520\" z=\"-260\"",
             "x=\"-0.5838\" y=\"-0.7228\" z=\"0.3697\"", "0.02"},
            {viewer_scenes::kShadowPoolFar, "Viewer Pool Far", "x=\"0\" y=\"560\" z=\"520\"",
             "x=\"0\" y=\"-0.7809\" z=\"-0.6247\"", "0"},
        };
        for (const auto& p : pool) {
            const std::string text = viewerShadowPoolDocument(p.name, p.position, p.direction, p.bias);
            if (!set.write(std::string("nativePC\\") + p.path, text.data(), text.size())) return false;
        }
        const std::string stable = viewerShadowCascadeDocument("Viewer Stable Shadow", "uStableShadow");
        if (!set.write(std::string("nativePC\\") + viewer_scenes::kShadowStable, stable.data(), stable.size()))
            return false;
        const std::string lsm = viewerShadowCascadeDocument("Viewer Light Space Shadow", "uLightSpaceShadow");
        if (!set.write(std::string("nativePC\\") + viewer_scenes::kShadowLightSpace, lsm.data(), lsm.size()))
            return false;
        const std::string point = header("Viewer Point Shadow", "uPointShadow") +
                                  "\t<vector3 name=\"mLightPos\" x=\"30\" y=\"330\" z=\"-40\"/>\r\n"
                                  "\t<f32 name=\"mShadowViewDistance\" value=\"1400\"/>\r\n"
                                  "\t<u32 name=\"mShadowMapType\" value=\"0\"/>\r\n"
                                  "\t<u32 name=\"mMapSize\" value=\"512\"/>\r\n"
                                  "\t<u32 name=\"mPCFType\" value=\"1\"/>\r\n"
                                  "\t<f32 name=\"mShadowAttn\" value=\"0.9\"/>\r\n"
                                  "\t<f32 name=\"mShadowDepthBias\" value=\"0.00005\"/>\r\n"
                                  "\t<f32 name=\"mShadowSlopeScaledDepthBias\" value=\"4\"/>\r\n"
                                  "\t<bool name=\"ShadowMapCacheEnable\" value=\"true\"/>\r\n"
                                  "</class>\r\n";
        if (!set.write(std::string("nativePC\\") + viewer_scenes::kShadowPoint, point.data(), point.size()))
            return false;
        const std::string text = header("Viewer Shadow System", "uViewerShadowSystem") +
                                 "\t<u32 name=\"mResourceNum\" value=\"2\"/>\r\n\t<u32 name=\"mCycleFrames\" value=\"90\"/>\r\n</class>\r\n";
        if (!set.write(std::string("nativePC\\") + viewer_scenes::kShadowSystem, text.data(), text.size()))
            return false;
    }
    {
        const std::string figure = viewerModelShadowFigureDocument();
        const std::string crate = viewerModelShadowCrateDocument();
        const std::string lamp = viewerModelShadowLampDocument();
        if (!set.write(std::string("nativePC\\") + viewer_scenes::kModelShadowFigure, figure.data(), figure.size()) ||
            !set.write(std::string("nativePC\\") + viewer_scenes::kModelShadowCrate, crate.data(), crate.size()) ||
            !set.write(std::string("nativePC\\") + viewer_scenes::kModelShadowLamp, lamp.data(), lamp.size()))
            return false;
    }
    {
        const std::string text = viewerFbikDocument();
        if (!set.write(std::string("nativePC\\") + viewer_scenes::kFbik, text.data(), text.size())) return false;
    }
    return true;
}

}  // namespace datagen
