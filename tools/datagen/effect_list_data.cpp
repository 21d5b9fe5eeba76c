#include "tools/datagen/effect_list_data.h"

#include <cstdio>

#include "engine/core/jx_math.h"
#include "engine/effect/effect_list_builder.h"
#include "engine/effect/key_curve_writer.h"
#include "engine/effect/particle_curve.h"
#include "game/host/viewer_area.h"
#include "tools/datagen/host_data.h"
#include "tools/datagen/particle_showcase_data.h"

namespace datagen {

namespace {

constexpr const char* kSheetTexture = "effect\\texture\\numbered_4x4";
constexpr const char* kSheetAnim = "effect\\anim\\numbered_4x4";
constexpr const char* kSpotTexture = "effect\\texture\\adhesion_spot";

// Joint record fields: word 0 (bits 12-15 first parent mode), the flag byte at 4, the rest
// position at 0x20 and the rest quaternion at 0x30.
uint32_t setJointRecord(EffectListBuilder& b, uint16_t joint, uint32_t parentMode, float y) {
    const uint32_t record = b.setJoint(joint);
    b.setU32(record, parentMode << 12);
    b.setF32(record + 0x24, y);
    b.setF32(record + 0x3c, 1.0f);
    return record;
}

// A textured generator of `kind` with the numbered sheet.
uint32_t addSheetBlock(EffectListBuilder& b, uint8_t kind) {
    const uint32_t param = b.addParamBlock(kind);
    b.setTexturedPaths(param, kSheetTexture, "", "", kSheetAnim);
    return param;
}

}  // namespace

// Joint 1 of the sparks sways along x by a looping Hermite position curve and spins about y.
void setSwayingJoint(EffectListBuilder& b, uint32_t record) {
    KeyCurveWriter sway(KEY_HERMITE, true, 1);
    sway.vec3Key(0, vec3(-2.0f, 10.0f, 0.0f), vec3(1.0f, 0.0f, 0.0f))
        .vec3Key(30, vec3(2.0f, 11.0f, 0.0f), vec3(1.0f, 0.0f, 0.0f))
        .vec3Key(60, vec3(0.0f, 10.0f, 1.0f))
        .vec3Key(90, vec3(-2.0f, 10.0f, 0.0f));
    b.addCurve(record, 0x6a, sway);
    const uint32_t spin = b.addJointSpin(record);
    b.setF32(spin + 0x20, 0.02f);  // angular velocity about y, base
    b.setF32(spin + 0x24, 0.01f);  // and range
    b.setF32(spin + 0x30, 1.0f);   // no damping
}

// A colour word as the vertices carry it: red, green, blue and alpha bytes in memory order.
constexpr uint32_t vertexRgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return a << 24 | b << 16 | g << 8 | r; }

// A burst of additive orange streaks thrown up and out from joint 0, falling back, and a few
// glowing yellow flecks drifting from the swaying joint 1: each trigger of the emitter one burst.
std::vector<uint8_t> buildSparksList() {
    EffectListBuilder b(2, 2);
    placeShowcaseJoint(b, 0, 0.0f, 190.0f, -20.0f);
    setSwayingJoint(b, setJointRecord(b, 1, 1, 10.0f));
    ShowcaseBillboards streaks{96, 12, 4, 3301, 3, 1, 2, 0.0f, vertexRgba(0xFF, 0xC0, 0x60, 0xFF),
                               vertexRgba(0xFF, 0x60, 0x18, 0xFF), 0.3f, 0.1f, 0.9f, 6.0f, 2.0f, 0.22f, 0.0f,
                               0.0f, 0.0f, 1, 24, 10, 10, false};
    streaks.cycles = 1;
    streaks.duration = 4;
    addShowcaseBillboards(b, 0, 0, streaks);
    ShowcaseBillboards flecks{48, 4, 2, 5807, 3, 0, 2, 0.0f, vertexRgba(0xFF, 0xF0, 0x90, 0xFF),
                              vertexRgba(0xFF, 0xB0, 0x40, 0xFF), 0.16f, 0.06f, 1.4f, 1.6f, 0.6f, -0.01f, 0.0f,
                              0.0f, 0.0f, 2, 30, 12, 14, false};
    flecks.cycles = 1;
    flecks.duration = 8;
    addShowcaseBillboards(b, 1, 1, flecks);
    b.addExtraRecord(0, 0, kEffectChildResource);
    return b.build();
}

std::vector<uint8_t> buildChildList() {
    EffectListBuilder b(1, 1);
    b.baseFps = 30.0f;
    setJointRecord(b, 0, 0, 0.0f);
    b.setEntry(0, b.addMainBlock(), 0, addSheetBlock(b, 0), 0);
    return b.build();
}

std::vector<uint8_t> buildSpawnerList() {
    EffectListBuilder b(1, 1);
    b.unitGeneratorType = 1;
    b.unitMoveType = 1;
    setJointRecord(b, 0, 0, 0.0f);
    b.setEntry(0, b.addMainBlock(), 0, addSheetBlock(b, 0), 0);
    b.unitGeneratorMain = b.addMainBlock();
    b.unitGeneratorMove = b.addMoveBlock(1);
    b.unitGeneratorJoint = b.setJoint(0xffff, 0, rEffectList::kJointRecordSize);
    b.setF32(b.unitGeneratorJoint + 0x3c, 1.0f);
    b.addExtraRecord(0, 0, kEffectChildResource);
    return b.build();
}

std::vector<uint8_t> buildTraitsList() {
    EffectListBuilder b(5, 1);
    setJointRecord(b, 0, 0, 0.0f);
    b.setEntry(0, b.addMainBlock(), 0, b.addParamBlock(10), 10);
    const uint32_t adhesion = b.addParamBlock(18);
    b.setTexturedPaths(adhesion, kSpotTexture);
    b.setEntry(1, b.addMainBlock(), 0, adhesion, 18);
    const uint32_t polygon = addSheetBlock(b, 2);
    b.setU32(polygon + 4, 0x400);
    b.setEntry(2, b.addMainBlock(), 0, polygon, 2);
    const uint32_t move = b.addMoveBlock(0);
    b.addChildRecord(move, kEffectChildResource, kEffectChildResource);
    b.setEntry(3, b.addMainBlock(), 0, b.addParamBlock(22), 22, move, 0);
    const uint32_t force = b.addParamBlock(24);
    b.setPathField(force + 0x40, "effect\\wind\\gust");
    b.setEntry(4, b.addMainBlock(), 0, force, 24);
    return b.build();
}

// White flakes drifting down through a box around the camera's joint (the camera effect wraps
// them into it as the camera moves), slowly turning; endless.
std::vector<uint8_t> buildSnowList() {
    EffectListBuilder b(1, 1);
    b.baseFps = 30.0f;
    placeShowcaseJoint(b, 0, 0.0f, 0.0f, 240.0f);  // the box's centre ahead of the camera
    ShowcaseBillboards flakes{480, 8, 2, 9173, 1, 0, 2, 0.0f, vertexRgba(0xFF, 0xFF, 0xFF, 0xE0),
                              vertexRgba(0xD8, 0xE8, 0xFF, 0xC0), 0.05f, 0.03f, 0.3f, -0.6f, 0.2f, 0.0f, 0.0f,
                              0.0f, 0.0f, 20, 400, 0, 20, false};
    flakes.volume = 2;  // a box, its points spread over all three axes
    flakes.extents[0] = 220.0f;
    flakes.extents[1] = 130.0f;
    flakes.extents[2] = 220.0f;
    addShowcaseBillboards(b, 0, 0, flakes);
    return b.build();
}

// Two arms of soft discs flung flat outward from two joints that turn about the vertical
// together, half a turn apart: from above, a pinwheel of orange and blue light turning once
// every four seconds or so; endless.
std::vector<uint8_t> buildProjectionList() {
    EffectListBuilder b(2, 2);
    b.baseFps = 30.0f;
    for (uint16_t joint = 0; joint < 2; ++joint) {
        const uint32_t record = placeShowcaseJoint(b, joint, 0.0f, 0.0f, 0.0f);
        b.at(record + 0x04)[0] = 0x04;  // spins
        const uint32_t spin = b.addJointSpin(record);
        b.setF32(spin + 0x08, joint == 0 ? 0.0f : 3.14159265f);  // start angle about y
        b.setF32(spin + 0x20, kProjectionTurnRate);              // about y, radians a step
        b.setF32(spin + 0x30, 1.0f);                             // no damping
    }
    ShowcaseBillboards orange{160, 2, 1, 6121, 1, 0, 0, 0.0f, vertexRgba(0xFF, 0xC0, 0x50, 0xFF),
                              vertexRgba(0xFF, 0x70, 0x20, 0xFF), 0.6f, 0.1f, 0.04f, 3.2f, 0.3f, 0.0f, 0.0f,
                              0.0f, 0.0f, 3, 50, 6, 12, false};
    addShowcaseBillboards(b, 0, 0, orange);
    ShowcaseBillboards blue = orange;
    blue.seed = 8363;
    blue.colourA = vertexRgba(0x80, 0xD0, 0xFF, 0xFF);
    blue.colourB = vertexRgba(0x30, 0x70, 0xFF, 0xFF);
    addShowcaseBillboards(b, 1, 1, blue);
    return b.build();
}

std::vector<uint8_t> buildProjectionTarget() {
    return buildRenderTargetFile(kProjectionTargetSize, kProjectionTargetSize);
}

namespace {

// A unit document whose root is a unit of `type` playing the effect list at `list`, with the
// extra property lines `fields`.
std::string effectUnitDocument(const char* name, const char* type, const char* list, const char* fields) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<class name=\"") + name + "\" type=\"" +
           type + "\">\r\n" + fields +
           "\t<custom name=\"mpEffectList\" ctype=\"resource\" rtype=\"rEffectList\" path=\"" + list +
           "\"/>\r\n</class>\r\n";
}

}  // namespace

std::string viewerEmitterScene() {
    return effectUnitDocument("Viewer Emitter", "uEffectEmitter", "effect\\list\\sparks", "");
}

std::string viewerSnowScene() {
    return effectUnitDocument("Viewer Snow", "uCameraEffect", "effect\\list\\snow",
                              "\t<bool name=\"mRepeatFlag\" value=\"true\"/>\r\n");
}

// The pinwheel played above the shapes and drawn into its render target from straight above
// (the view follows the effect), the target projected down onto the floor and the shapes
// below, blended by its alpha: the turning pinwheel lies on the floor and over the shapes
// under the discs themselves. (The discs blend by alpha, so that the target's alpha holds them.)
// The projector's range holds the discs' plane and everything below it down to the floor.
std::string viewerProjectionScene() {
    char fields[2048];
    std::snprintf(
        fields, sizeof fields,
        "\t<vector3 name=\"mPos\" x=\"%g\" y=\"%g\" z=\"%g\"/>\r\n"
        "\t<custom name=\"mpRTTexture\" ctype=\"resource\" rtype=\"rRenderTargetTexture\" "
        "path=\"%s\"/>\r\n"
        "\t<bool name=\"mCalcViewPos\" value=\"true\"/>\r\n"
        "\t<f32 name=\"mViewDirDist\" value=\"%g\"/>\r\n"
        "\t<vector3 name=\"mViewDir\" x=\"0\" y=\"-1\" z=\"0\"/>\r\n"
        "\t<vector3 name=\"mViewUpVec\" x=\"0\" y=\"0\" z=\"-1\"/>\r\n"
        "\t<f32 name=\"mViewWidth\" value=\"%g\"/>\r\n"
        "\t<f32 name=\"mViewHeight\" value=\"%g\"/>\r\n"
        "\t<f32 name=\"mViewNear\" value=\"%g\"/>\r\n"
        "\t<f32 name=\"mViewFar\" value=\"%g\"/>\r\n"
        "\t<u32 name=\"mBlendMode\" value=\"0\"/>\r\n"
        "\t<vector4 name=\"mColor\" x=\"1\" y=\"1\" z=\"1\" w=\"1\"/>\r\n"
        "\t<f32 name=\"mUVWrap\" value=\"0\"/>\r\n"
        "\t<f32 name=\"mFadeInEnd\" value=\"%g\"/>\r\n"
        "\t<f32 name=\"mFadeOutStart\" value=\"%g\"/>\r\n"
        "\t<bool name=\"mProjectionTexture\" value=\"true\"/>\r\n",
        double(kProjectionPos[0]), double(kProjectionPos[1]), double(kProjectionPos[2]),
        kProjectionTarget, double(kProjectionViewDistance), double(kProjectionViewSize),
        double(kProjectionViewSize), double(kProjectionNear), double(kProjectionFar),
        double(kProjectionFadeInEnd), double(kProjectionFadeOutStart));
    return effectUnitDocument("Viewer Projection", "uProjectionEffect", "effect\\list\\projection",
                              fields);
}

bool generateEffectListData(DataSet& set) {
    const struct {
        const char* path;
        std::vector<uint8_t> (*build)();
    } files[] = {{kEffectSparksPath, &buildSparksList},
                 {kEffectChildPath, &buildChildList},
                 {kEffectSpawnerPath, &buildSpawnerList},
                 {kEffectTraitsPath, &buildTraitsList},
                 {kEffectSnowPath, &buildSnowList},
                 {kEffectProjectionPath, &buildProjectionList},
                 {kProjectionTargetPath, &buildProjectionTarget}};
    for (const auto& f : files) {
        if (!set.write(f.path, f.build())) return false;
    }
    for (const auto& [path, text] :
         {std::pair{aViewer::kEmitterScenePath, viewerEmitterScene()},
          std::pair{aViewer::kSnowScenePath, viewerSnowScene()},
          std::pair{viewer_scenes::kProjection, viewerProjectionScene()}}) {
        if (!set.write(std::string("nativePC\\") + path, text.data(), text.size())) return false;
    }
    return true;
}

}  // namespace datagen
