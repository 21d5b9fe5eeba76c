// The `arena` program started in the viewer (`--viewer NAME`), headless: the scene names and
// their usage errors, each scene's frames the same from run to run, the scenes' pictures,
// and scene documents that are missing or hold no unit, each left out with a message naming it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "game/host/viewer_scenes.h"
#include "game/host/viewer_status.h"
#include "os/file/file_test_support.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "os/gpu/gpu_png.h"

namespace arena_viewer_test {

struct ProgramRun {
    int code = -1;
    std::string out;  // stdout and stderr together
};

// Runs the program with `arguments` (quoted by the caller where needed) in `dir`'s run directory,
// `environment` (NAME=VALUE words) set for it.
ProgramRun runArena(const os::test::TempDir& dir, const std::string& arguments, const std::string& environment = "") {
    const std::string command = environment + "'" + JX_ARENA_PROGRAM + "' --run-dir '" + dir.native("run") + "' " +
                                arguments + " > '" + dir.native("out.txt") + "' 2>&1";
    const int status = std::system(command.c_str());
    ProgramRun run;
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = dir.read("out.txt");
    return run;
}

// The "arena: frame F hash H" lines of a run.
std::vector<std::string> hashLines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("arena: frame ", 0) == 0 && line.find(" hash ") != std::string::npos) lines.push_back(line);
    return lines;
}

TEST(ArenaViewer, ListPrintsEverySceneWithItsDescriptionAndExitsZero) {
    os::test::TempDir dir;
    const ProgramRun run = runArena(dir, "--viewer list");
    EXPECT_EQ(run.code, 0) << run.out;
    for (const ViewerScene& scene : viewer_scenes::kScenes) {
        EXPECT_NE(run.out.find(scene.name), std::string::npos) << scene.name;
        EXPECT_NE(run.out.find(scene.description), std::string::npos) << scene.name;
    }
    EXPECT_EQ(run.out.find("usage:"), std::string::npos) << run.out;
}

TEST(ArenaViewer, BadViewerCommandLinesAreUsageErrors) {
    const struct {
        const char* arguments;
        const char* told;
    } cases[] = {
        {"--headless --frames 5 --viewer nosuch", "no viewer scene \"nosuch\""},
        {"--headless --frames 5 --viewer effects --autoplay 1", "not with --autoplay"},
        {"--headless --frames 5 --autoplay 2 --viewer movie", "not with --autoplay"},
        {"--headless --frames 5 --viewer simple --trace-modes", "not with --trace-modes"},
        {"--headless --frames 5 --viewer", "--viewer needs a value"},
        {"--headless --frames 5 --region", "--region needs --viewer"},
    };
    for (const auto& c : cases) {
        os::test::TempDir dir;
        const ProgramRun run = runArena(dir, c.arguments);
        EXPECT_EQ(run.code, 2) << c.arguments << "\n" << run.out;
        EXPECT_NE(run.out.find(c.told), std::string::npos) << c.arguments << "\n" << run.out;
        EXPECT_NE(run.out.find("usage:"), std::string::npos) << c.arguments;
        // Nothing ran.
        EXPECT_EQ(run.out.find("video,"), std::string::npos) << c.arguments << "\n" << run.out;
    }
    // The unknown name's error lists the scenes there are.
    os::test::TempDir dir;
    const ProgramRun run = runArena(dir, "--viewer Movie");
    for (const ViewerScene& scene : viewer_scenes::kScenes)
        EXPECT_NE(run.out.find(std::string("  ") + scene.name + " "), std::string::npos) << scene.name << run.out;
}

// The constraints and chains scenes' figures move on the unit system's lines: their frames (the
// joint matrices the constraints and chains write, drawn) hash alike with every job on the game
// thread and with the worker threads.
TEST(ArenaViewer, TheConstraintsSceneHashesAlikeOnOneThreadAndOnWorkers) {
    for (const char* scene : {"constraints", "chains", "chainunit"}) {
        std::vector<std::string> hashes[2];
        for (int single = 0; single < 2; ++single) {
            os::test::TempDir dir;
            const std::string command = std::string(single ? "JX_SINGLE_THREAD=1 " : "") + "'" + JX_ARENA_PROGRAM +
                                        "' --run-dir '" + dir.native("run") +
                                        "' --headless --frames 120 --frame-hash 30 --viewer " + scene + " > '" +
                                        dir.native("out.txt") + "' 2>&1";
            const int status = std::system(command.c_str());
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << dir.read("out.txt");
            hashes[single] = hashLines(dir.read("out.txt"));
        }
        ASSERT_EQ(hashes[0].size(), 4u) << scene;
        EXPECT_EQ(hashes[0], hashes[1]) << scene;
    }
}

// Each scene's picture at a fixed frame, across the whole 1280 x 768 screen (no side panels: the
// background reaches both edges):
// - movie: the shapes under the free camera and the test movie's card on its quad before them;
// - effects: the shapes in falling snow, flakes near the camera large and soft, far ones small
//   points, the emitter's burst of orange sparks above the white sphere flying apart, below it
//   the projection effect's pinwheel seen edge-on (orange discs to the left, blue to the right)
//   and its spiral projected onto the floor, round the white sphere's left side and up its
//   face (orange) and along the floor toward the red box (blue);
// - effect2d: the shapes with the 2D sparks, ribbon, line chains and wave lines over them, and
//   across the lower half the render-target burst's base map (the burst on black), normal map
//   (its relief on flat blue) and mask (the burst alone, the scene showing through); at frame
//   120 the sparks and the burst again, started over after they ran their course at frame 76;
// - simple: the four grids of simple effects seen from above, the distance-faded one paling
//   toward its far rows;
// - particles: the billboard showcase two seconds in: the pale-blue disc fountain on the left,
//   grey smoke rising in the middle, the orange spark spiral on the right, and above the smoke
//   a swarm of pale green fireflies drawn through a GPU particle context.
// - trails: two fountains of ribbon trails, blue tails to gold heads with tick marks along each;
//   the right one is faded by distance and stands a little dimmer.
// - polygons: two fountains of spinning checker cards, each with its orange corner mark; the
//   right one's cards are tinted blue and faded a little by distance. Along the bottom two rows
//   of axis-scaled cards drift out from the middle, narrowing to slivers and widening mirrored
//   (the right row green and faded); a column of lite cards rises between the fountains.
// - shafts: two fans of warm light shafts hanging from the top corners, the right one dimmer
//   (faded by distance), pale motes rising on the left and a stream of points drifting away
//   on the right.
// - cloth: three banners blown toward the right: a large crimson one on the left, a blue one
//   with a scalloped edge in the middle, a small gold pennant on the right, faded a little.
// - strips: a helix of soft discs running orange to blue, turning about the vertical, beside a
//   turning wheel of cyan spokes white at hub and rim, faded a little by distance.
// - custom: the viewer's rose effect: pink discs, crimson toward the centre, along the eight
//   petals of a rose, and gold sparks along a smaller five-petal rose in front of it.
// - ribbons: on the left two fountains of narrowing bands white-hot at the head and blue at the
//   tail, on the right two of ribbons widening from orange heads to violet tails; the inner one
//   of each pair faded a little by distance.
// - sweeps: two rows of rays and segments swinging across a sphere, capsule, box, turned box,
//   triangle, plane patch and disc (bright up to the meeting bead and its white normal, dim
//   beyond), below them spheres, capsules and boxes running from the left at the same targets,
//   pale ghosts waiting where they will first touch; on the right of the fifth row red spheres
//   overlapping their targets beside the pale places their push-outs give; at the bottom two
//   pairs moving across each other, a ghost of each where they meet.
// - world: the test room opened toward the camera (near walls and ceiling turned away, the
//   ceiling's rim pink): a green checkered floor with the 30-degree slope in the same green,
//   the orange 70-degree slope, the blue risers of the steps, blue walls, the ledge's green top
//   on the far wall; cream spheres and capsules walking about; a fan of yellow segments from
//   beside the right-hand wall to their hit beads with white normals; an orange sphere high on
//   the left cast down along a grey bar to its pale ghost on the floor. On the left, past the
//   room's open side, a patch of green checkered hills on a plateau whose cliff drops in a blue
//   face toward the room; two pale spheres walking it, the bluish one over a teal patch of the
//   cells it gathered, and a fan of yellow segments from above down to hit beads on the hills.
// - colliders: spheres (blue), capsules (green) and boxes (gold, some turned) in a box over a
//   grey-rimmed floor; the ones in contact red, each contact a white bead with a short normal.
// - skinmesh: a tube bending to one side, green below and blue above, met by a fan of yellow
//   segments from the right (orange hit beads with white normals on the tube, the top ones
//   passing it), an orange sphere on the right cast at it with its pale ghost against the tube;
//   behind it five pale hulls in a row (the random ellipsoid, icosahedron, octahedron, prism and
//   box from left to right), each with a gold support bead.
// - primmodels: three rows of turning meshes: a gold-to-red annulus, a checker cylinder and a
//   blue cone; a green partial arc, a cream dome and a checker band; a checker wedge of a
//   sphere, a pink trapezoid and a checker panel.
// - modelparticles: on the left orange and sky-blue solids (cubes, octahedra, pyramids, bars)
//   thrown up and tumbling, each turning into the next solid now and then; on the right green and
//   violet ones, paler toward the back where the distance fade takes them.
// - adhesion: the figure walking over its ground (grey plate, green ramp, wooden platform),
//   bordered checker squares lying flat on the plate and on the platform, one bent over the
//   platform's edge.
// - swarm: a warm swarm of discs in the middle and a sparse cooler one on the right (faded by
//   distance), gold sparks rising on the left, a fountain of green motes below, and above the
//   middle the puffs of a burst of child effects flying apart.
// - limbs: the figure seen from its front right on the grey 20-degree ramp, both feet on the
//   slope with their soles turned onto it, knees bent forward, arms reaching forward for their
//   hand targets; above, the row of ten blue rig limbs bending toward their markers (white where
//   the end reached it, red where it lies out of reach and the limb points straight at it), at
//   frames 30 and 90.
// - filters: the shapes with a warm glow round the white sphere (bloom), the tone-map control's
//   factor near 0.9 at frame 30: the floor just below white, the shapes a little darker than lit.
// - blurfilter: the shapes softened all over, edges a few pixels wide.
// - constraints: the figure at the foot of three wooden steps on a grey floor, its right foot on
//   the floor and its left knee bent to stand on the first step, the head turned toward the
//   orange ball on the right of the picture and the eyes further that way, the red hat held in
//   its right hand.
// - shadows: the shapes on the pale floor, each casting a soft-edged sun shadow back to the
//   right and a longer spot shadow to the left, away from the spot light's bright pool on the
//   right; the green bar darkened low down where the white sphere shades it from the spot.
// - shadowsystem: the shapes under two of the three spot lights' shadows (the left and right
//   ones hold the two map slots, the far one is hidden), the slot table at the upper left.
// - cascades, lightspace: the shapes on the pale floor, each casting a sun shadow back to the
//   right from the stable kind's three splits and from the light-space kind's warped cascades.
// - pointshadow: the shapes round a lamp above the middle, each shadow falling outward from it.
// - modelshadow: the figure walking its circle on its ground under the lamp, its shadow falling
//   away from the lamp onto the wooden platform, the crate's shadow on the floor plate behind it.
// - fisheye: the shapes bent as through a fish-eye lens, the white sphere swollen in the middle,
//   the floor's edges curving.
// - chains: at frame 149 the figure's back, the red scarf hanging from the neck down the spine,
//   the orange tail hanging straight down between the legs, a brown hair strand beside each side
//   of the head; at frame 180, 30 frames after a quarter turn, the figure in profile facing left,
//   the scarf swung out behind the back, the tail hanging behind the legs, the hair held out
//   behind the head.
// - fbik: the figure seen from its front left, small in the middle, on a grey floor plate, crouched with its hips held at
//   the waist limit and knees forward over its planted feet, its trunk pulled over to its right
//   by the right hand reaching up for the red marker beyond its reach, the left hand on its white
//   marker in front of the chest, the head turned up toward the orange look point.
// - filterunits: the shapes under the TV noise (noise, colour scanlines, a sync shock), the rolling
//   bar a dark band over the bottom of the floor.
// - outline: the shapes with thin dark lines round every silhouette.
// - hazenoise: the shapes' lower edges and the floor's far edge wavering in heat haze, a pale grey
//   mist drifting over the sky.
// - radialblur: the shapes smeared along lines from the middle of the picture, the white sphere's
//   middle sharp and its rim soft, the boxes' outer edges drawn out toward the corners.
// - filters2: the shapes with warm light shafts streaming out from the white sphere over the pale
//   floor, a soft glow round the brightest faces, silhouettes smoothed.
// - aberration: the shapes with thin colour fringes along their outlines, cyan and blue on the
//   edges facing the middle of the picture, red on the outer ones, wider toward the lower corners.
// - occlusion: the shapes on the floor, the picture's left half with soft dark contact shadows
//   under the white sphere and the blue ball and along the green cylinder's foot, the right half
//   without them (the split runs down the white sphere's middle).
// - chainunit: at frame 2, the first drawn, the figure in profile facing right with the chains
//   already settled: the red scarf hanging down the back, the orange tail slanting back and down
//   from the hips round the pale swinging ball behind the thighs; at frame 149 the figure's
//   back, scarf and tail hanging down the middle, the ball off to the left; at frame 180, 30
//   frames after a quarter turn, the figure in profile facing left, the scarf swung out behind
//   the shoulders, the tail hanging behind the legs with the ball against it.
// - multiblur: the shapes smeared outward from a point a little right of and below the middle
//   (the strong blur's centre at frame 30), the white sphere and the left of the red box the
//   sharpest, the green cylinder and blue ball drawn out toward the lower left, with a faint
//   second smear from the upper left.
// - deferred: the shapes on the grey floor lit through the lights' volumes: the warm spot's wide
//   pool over the middle with the white sphere's and the green bar's shadows falling back to the
//   left out of it, a violet pool on the front of the floor, a green one on the right, an orange
//   one round the red box cut on its right by the box's shadow from the sun (the sun's term in
//   the light mask), the cyan capsule's glow along the back edge; the blue ball in front
//   translucent, the floor's violet and the white sphere's shadow showing through it, lit where
//   it stands by the violet light and faintly by the spot.
struct SceneShot {
    uint32_t frame;
    const char* golden;
};
struct SceneCase {
    const char* scene;
    std::vector<SceneShot> shots;
    bool clearTop = true;  // the top row shows the clear colour (no sky over it)
};

const SceneCase kSceneCases[] = {
    {"movie", {{60, "viewer_movie_scene.png"}}},
    {"effects", {{75, "viewer_effects_scene.png"}}},
    {"effect2d", {{30, "viewer_effect2d_scene.png"}, {120, "viewer_effect2d_scene_120.png"}}},
    {"simple", {{30, "viewer_simple_scene.png"}}},
    {"particles", {{120, "viewer_particles_scene.png"}}},
    {"trails", {{150, "viewer_trails_scene.png"}}},
    {"polygons", {{120, "viewer_polygons_scene.png"}}},
    {"shafts", {{240, "viewer_shafts_scene.png"}}},
    {"cloth", {{150, "viewer_cloth_scene.png"}}},
    {"strips", {{120, "viewer_strips_scene.png"}}},
    {"lines", {{90, "viewer_lines_scene.png"}}},
    {"custom", {{150, "viewer_custom_scene.png"}}},
    {"ribbons", {{90, "viewer_ribbons_scene.png"}}},
    {"collision", {{100, "viewer_collision_scene.png"}}},
    {"contacts", {{100, "viewer_contacts_scene.png"}}},
    {"sweeps", {{12, "viewer_sweeps_scene.png"}}},
    {"world", {{240, "viewer_world_scene.png"}}},
    {"colliders", {{120, "viewer_colliders_scene.png"}}},
    {"skinmesh", {{120, "viewer_skinmesh_scene.png"}}},
    {"geounits", {{120, "viewer_geounits_scene.png"}}},
    {"primmodels", {{120, "viewer_primmodels_scene.png"}}},
    {"modelparticles", {{150, "viewer_modelparticles_scene.png"}}},
    {"swarm", {{56, "viewer_swarm_scene.png"}}},
    {"models", {{30, "viewer_models_scene.png"}}, false},
    {"vertexupdate", {{30, "viewer_vertexupdate_scene.png"}}, false},
    {"adhesion", {{150, "viewer_adhesion_scene.png"}}, false},
    {"limbs", {{30, "viewer_limbs_scene_30.png"}, {90, "viewer_limbs_scene_90.png"}}, false},
    {"filters", {{30, "viewer_filters_scene.png"}}},
    {"blurfilter", {{30, "viewer_blurfilter_scene.png"}}},
    {"constraints", {{87, "viewer_constraints_scene.png"}}, false},
    {"shadows", {{30, "viewer_shadows_scene.png"}}},
    {"shadowsystem", {{190, "viewer_shadowsystem_scene.png"}}},
    {"cascades", {{30, "viewer_cascades_scene.png"}}},
    {"lightspace", {{30, "viewer_lightspace_scene.png"}}},
    {"pointshadow", {{30, "viewer_pointshadow_scene.png"}}},
    {"modelshadow", {{60, "viewer_modelshadow_scene.png"}}},
    {"fisheye", {{30, "viewer_fisheye_scene.png"}}},
    {"chains", {{149, "viewer_chains_scene_149.png"}, {180, "viewer_chains_scene_180.png"}}, false},
    {"fbik", {{150, "viewer_fbik_scene.png"}}},
    {"radialblur", {{30, "viewer_radialblur_scene.png"}}},
    {"filterunits", {{30, "viewer_filterunits_scene.png"}}, false},
    {"filters2", {{30, "viewer_filters2_scene.png"}}},
    {"aberration", {{30, "viewer_aberration_scene.png"}}},
    {"occlusion", {{30, "viewer_occlusion_scene.png"}}},
    {"chainunit", {{2, "viewer_chainunit_scene_2.png"}, {149, "viewer_chainunit_scene_149.png"}, {180, "viewer_chainunit_scene_180.png"}}, false},
    {"multiblur", {{30, "viewer_multiblur_scene.png"}}},
    {"hazenoise", {{30, "viewer_hazenoise_scene.png"}}, false},
    {"outline", {{30, "viewer_outline_scene.png"}}},
    {"deferred", {{150, "viewer_deferred_scene.png"}}},
};

class ArenaViewerScene : public ::testing::TestWithParam<SceneCase> {};

// Each scene, headless: it loads all its documents from the default data; its frames hash alike
// with the jobs on the worker threads and with every job on the game thread (the custom scene's
// owner effect draws from the draw contexts' job threads, the shadow scenes' units draw their
// casters and receivers from inside the unit draw pass, and so on); and its pictures at the
// frames above match their goldens. The first run goes on to the last picture, the second, on
// one thread, to frame 60: the hashes of frames 20, 40 and 60 are compared.
TEST_P(ArenaViewerScene, LoadsWholeHashesAlikeOnWorkersAndOnOneThreadAndMatchesItsGoldens) {
    const SceneCase& c = GetParam();
    constexpr uint32_t kHashedFrames = 60;
    uint32_t frames = kHashedFrames;
    for (const SceneShot& shot : c.shots) frames = std::max(frames, shot.frame);
    os::test::TempDir dir;
    std::string shots;
    for (const SceneShot& shot : c.shots)
        shots += " --screenshot " + std::to_string(shot.frame) + ":'" + dir.native(std::string(shot.golden)) + "'";
    std::vector<std::string> hashes[2];
    for (int single = 0; single < 2; ++single) {
        os::test::TempDir runDir;
        const uint32_t n = single ? kHashedFrames : frames;
        const ProgramRun run = runArena(runDir, "--headless --frames " + std::to_string(n) + " --frame-hash 20 --viewer " +
                                                    c.scene + (single ? "" : shots),
                                        single ? "JX_SINGLE_THREAD=1 " : "");
        ASSERT_EQ(run.code, 0) << run.out;
        EXPECT_EQ(run.out.find("viewer:"), std::string::npos) << "a document left out\n" << run.out;
        EXPECT_NE(run.out.find("video, " + std::to_string(n) + " frames"), std::string::npos) << run.out;
        hashes[single] = hashLines(run.out);
        ASSERT_EQ(hashes[single].size(), n / 20) << run.out;
    }
    hashes[0].resize(hashes[1].size());
    EXPECT_EQ(hashes[0], hashes[1]);
    for (const SceneShot& shot : c.shots) {
        SCOPED_TRACE(shot.golden);
        std::vector<gpu::Rgba8> pixels;
        uint32_t w = 0, h = 0;
        std::string error;
        ASSERT_TRUE(gpu::readPng(dir.native(std::string(shot.golden)), pixels, &w, &h, &error)) << error;
        ASSERT_EQ(w, 1280u);
        ASSERT_EQ(h, 768u);
        for (uint32_t x : {2u, 80u, 1200u, 1277u}) {
            if (!c.clearTop) break;
            const gpu::Rgba8 p = pixels[size_t(20) * w + x];
            EXPECT_NEAR(p.r, 0x40, 3) << x;
            EXPECT_NEAR(p.b, 0x40, 3) << x;
        }
        gpu::test::expectMatchesGolden(shot.golden, pixels, w, h, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, ArenaViewerScene, ::testing::ValuesIn(kSceneCases),
                         [](const ::testing::TestParamInfo<SceneCase>& info) { return std::string(info.param.scene); });

// Every scene of the viewer is in the table above.
TEST(ArenaViewer, EverySceneHasItsPicturesAndHashesChecked) {
    for (const ViewerScene& scene : viewer_scenes::kScenes) {
        bool found = false;
        for (const SceneCase& c : kSceneCases) found = found || std::strcmp(c.scene, scene.name) == 0;
        EXPECT_TRUE(found) << scene.name;
    }
}

// The hashes of a headless run of the effect2d scene (40 frames, a hash every 5) with `script`.
std::vector<std::string> scriptedHashes(const std::string& script) {
    os::test::TempDir dir;
    std::string input;
    if (!script.empty()) {
        dir.write("camera.txt", script);
        input = " --input '" + dir.native("camera.txt") + "'";
    }
    const ProgramRun run = runArena(dir, "--headless --frames 40 --frame-hash 5 --viewer effect2d" + input);
    EXPECT_EQ(run.code, 0) << run.out;
    std::vector<std::string> hashes = hashLines(run.out);
    EXPECT_EQ(hashes.size(), 8u) << run.out;
    hashes.resize(8);
    return hashes;
}

TEST(ArenaViewer, CameraItemsMoveTheCameraAndPauseAndStepTheSceneClock) {
    const std::vector<std::string> plain = scriptedHashes("");
    // The scene moves: every hashed frame differs from the one before.
    for (size_t i = 1; i < plain.size(); ++i) EXPECT_NE(plain[i - 1].substr(plain[i - 1].find(" hash")),
                                                        plain[i].substr(plain[i].find(" hash"))) << i;
    // A turn at frame 10: the frames before it as without, those after it not; reset at 20
    // brings the very frames of the plain run back.
    const std::vector<std::string> turned = scriptedHashes("10 camera orbit:40,20 dolly:0.3\n20 camera reset\n");
    EXPECT_EQ(turned[0], plain[0]);
    EXPECT_NE(turned[1], plain[1]);
    EXPECT_NE(turned[2], plain[2]);
    for (size_t i = 3; i < 8; ++i) EXPECT_EQ(turned[i], plain[i]) << i;
    // Paused at frame 12: frames 15 and 20 alike; one step at 22 moves the scene once, then it
    // stands again (25 and 30 alike); resumed at 31 it moves on.
    const std::vector<std::string> paused = scriptedHashes("12 camera pause\n22 camera step\n31 camera pause\n");
    const auto hash = [](const std::string& line) { return line.substr(line.find(" hash")); };
    EXPECT_EQ(paused[1], plain[1]);
    EXPECT_EQ(hash(paused[2]), hash(paused[3]));
    EXPECT_NE(hash(paused[3]), hash(paused[4]));
    EXPECT_EQ(hash(paused[4]), hash(paused[5]));
    EXPECT_NE(hash(paused[5]), hash(paused[6]));
    EXPECT_NE(hash(paused[6]), hash(paused[7]));
    // The camera moves while the clock stands.
    const std::vector<std::string> pausedTurn = scriptedHashes("12 camera pause\n17 camera orbit:-30,0\n");
    EXPECT_NE(hash(pausedTurn[2]), hash(pausedTurn[3]));
    EXPECT_EQ(hash(pausedTurn[3]), hash(pausedTurn[4]));
}

// The frame 20 of the simple scene headless with `script`.
std::vector<gpu::Rgba8> simpleFrame(const std::string& script) {
    os::test::TempDir dir;
    dir.write("input.txt", script);
    const std::string shot = dir.native("shot.png");
    const ProgramRun run = runArena(dir, "--headless --frames 20 --viewer simple --input '" + dir.native("input.txt") +
                                             "' --screenshot 20:'" + shot + "'");
    EXPECT_EQ(run.code, 0) << run.out;
    std::vector<gpu::Rgba8> pixels;
    uint32_t w = 0, h = 0;
    std::string error;
    EXPECT_TRUE(gpu::readPng(shot, pixels, &w, &h, &error)) << error;
    EXPECT_EQ(w, 1280u);
    return pixels;
}

// Headless the status line starts hidden (its timings would make runs differ); the overlay item
// shows it at the top left, over the scene, and shows nothing else; a second one hides it.
TEST(ArenaViewer, TheOverlayItemShowsAndHidesTheStatusLine) {
    const std::vector<gpu::Rgba8> plain = simpleFrame("# nothing\n");
    const std::vector<gpu::Rgba8> shown = simpleFrame("1 camera overlay\n");
    const std::vector<gpu::Rgba8> hidden = simpleFrame("1 camera overlay\n10 camera overlay\n");
    ASSERT_EQ(plain.size(), size_t(1280) * 768);
    ASSERT_EQ(shown.size(), plain.size());
    ASSERT_EQ(hidden.size(), plain.size());
    const auto same = [](const gpu::Rgba8& a, const gpu::Rgba8& b) { return a.r == b.r && a.g == b.g && a.b == b.b; };
    uint32_t bandChanged = 0, lit = 0, elsewhere = 0, hiddenChanged = 0;
    for (uint32_t y = 0; y < 768; ++y)
        for (uint32_t x = 0; x < 1280; ++x) {
            const size_t i = size_t(y) * 1280 + x;
            const bool band = y < 40 && x < 640;
            if (!same(plain[i], shown[i])) (band ? bandChanged : elsewhere)++;
            if (band && shown[i].r > 0xA0 && shown[i].g > 0xA0 && shown[i].b > 0xA0) ++lit;
            if (!same(plain[i], hidden[i])) ++hiddenChanged;
        }
    EXPECT_GT(bandChanged, 2000u);  // the dark band
    EXPECT_GT(lit, 300u);           // the white dots of the text
    EXPECT_EQ(elsewhere, 0u);
    EXPECT_EQ(hiddenChanged, 0u);
}

// The status line's text read back from a screenshot: each character's 3 x 5 dots at the top
// left (uViewerStatus's place and dot size), matched against the block font.
std::string statusText(const std::vector<gpu::Rgba8>& pixels, uint32_t width, const std::string& alphabet) {
    const auto lit = [&](uint32_t x, uint32_t y) {
        const gpu::Rgba8& p = pixels[size_t(y) * width + x];
        return p.r > 0xA0 && p.g > 0xA0 && p.b > 0xA0;
    };
    const uint32_t dot = uint32_t(uViewerStatus::kDot), advance = (viewer_status::kColumns + 1) * dot;
    std::string text;
    for (uint32_t i = 0; i < 60; ++i) {
        uint8_t rows[viewer_status::kRows] = {};
        for (uint32_t r = 0; r < viewer_status::kRows; ++r)
            for (uint32_t c = 0; c < viewer_status::kColumns; ++c)
                if (lit(uint32_t(uViewerStatus::kLeft) + i * advance + c * dot + dot / 2,
                        uint32_t(uViewerStatus::kTop) + r * dot + dot / 2))
                    rows[r] |= uint8_t(1u << (viewer_status::kColumns - 1 - c));
        char found = '?';
        for (char c : alphabet)
            if (std::memcmp(viewer_status::glyph(c), rows, viewer_status::kRows) == 0) found = c;
        text += found;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The status line shows the numbers of the profile's rows of the same run: the milliseconds of
// the frame before (the last row written when the line is drawn) and the rate of the frames
// begun in the second up to it.
TEST(ArenaViewer, TheStatusLineShowsTheNumbersOfTheProfile) {
    os::test::TempDir dir;
    dir.write("input.txt", "1 camera overlay\n");
    const std::string shot = dir.native("shot.png"), profile = dir.native("profile.csv");
    constexpr uint32_t kFrame = 90;
    const ProgramRun run = runArena(dir, "--headless --frames " + std::to_string(kFrame) + " --viewer effects --input '" +
                                             dir.native("input.txt") + "' --profile '" + profile +
                                             "' --screenshot " + std::to_string(kFrame) + ":'" + shot + "'");
    ASSERT_EQ(run.code, 0) << run.out;
    std::vector<gpu::Rgba8> pixels;
    uint32_t w = 0, h = 0;
    std::string error;
    ASSERT_TRUE(gpu::readPng(shot, pixels, &w, &h, &error)) << error;
    ASSERT_EQ(w, 1280u);
    const std::string text = statusText(pixels, w, " 0123456789.fpsmeect");
    // "effects  F fps  M ms"
    double fps = -1.0, ms = -1.0;
    ASSERT_EQ(std::sscanf(text.c_str(), "effects %lf fps %lf ms", &fps, &ms), 2) << text;
    // The profile's rows: frame, update_ms, ..., start_ms (the last column).
    std::ifstream in(profile);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    ASSERT_EQ(line.rfind("frame,update_ms,", 0), 0u) << line;
    ASSERT_NE(line.find(",start_ms"), std::string::npos);
    std::vector<double> update(kFrame + 1, -1.0), start(kFrame + 1, -1.0);
    while (std::getline(in, line)) {
        std::vector<double> values;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, ',')) values.push_back(std::atof(field.c_str()));
        ASSERT_GE(values.size(), 3u);
        const auto frame = uint64_t(values[0]);
        if (frame > kFrame) continue;
        update[frame] = values[1];
        start[frame] = values.back();
    }
    const uint32_t last = kFrame - 1;
    ASSERT_GE(update[last], 0.0);
    // Two decimals of the row's milliseconds (the file holds four).
    EXPECT_NEAR(ms, update[last], 0.006) << text;
    // The frames begun within the second up to the last one, over their span.
    uint32_t first = last;
    while (first > 1 && start[last] - start[first - 1] <= 1000.0) --first;
    ASSERT_GT(last, first);
    const double expected = double(last - first) * 1000.0 / (start[last] - start[first]);
    EXPECT_NEAR(fps, expected, 0.05 + expected * 1e-4) << text;
}

// A copy of the default data whose files are links, but for `path` (under nativePC, with '/'),
// which is written with `contents`, or removed when `contents` is null.
void dataWith(const os::test::TempDir& dir, const char* path, const char* contents) {
    namespace fs = std::filesystem;
    const fs::path data = dir.native("data");
    const std::string copy = std::string("cp -rs '") + JX_DATA_DIR + "' '" + data.string() + "'";
    ASSERT_EQ(std::system(copy.c_str()), 0) << copy;
    const fs::path file = data / "nativePC" / path;
    fs::remove(file);
    if (contents) std::ofstream(file, std::ios::binary) << contents;
}

TEST(ArenaViewer, ADocumentThatIsMissingOrHoldsNoUnitIsLeftOutWithAMessageNamingIt) {
    const struct {
        const char* scene;
        const char* path;
        const char* contents;
        const char* told;
    } cases[] = {
        {"movie", "scene/viewer_movie.xml", nullptr,
         "scene \"movie\": the document \"scene\\viewer_movie.xml\" is missing"},
        {"effects", "scene/viewer_snow.xml", "<?xml version=\"1.0\"?>\r\n<class name=\"x\" type=\"",
         "scene \"effects\": the document \"scene\\viewer_snow.xml\" does not load as a unit"},
        // A class outside the units is refused by the loader's class check.
        {"effects", "scene/viewer_emitter.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<class name=\"camera system\" type=\"sCamera\">\r\n</class>\r\n",
         "scene \"effects\": the document \"scene\\viewer_emitter.xml\" does not load as a unit"},
        {"simple", "scene/viewer_simple_faded.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<class name=\"x\" type=\"rTexture\">\r\n</class>\r\n",
         "scene \"simple\": the document \"scene\\viewer_simple_faded.xml\" does not load as a unit"},
    };
    for (const auto& c : cases) {
        os::test::TempDir dir;
        dataWith(dir, c.path, c.contents);
        const ProgramRun run = runArena(dir, std::string("--headless --frames 20 --data '") + dir.native("data") +
                                          "' --viewer " + c.scene);
        EXPECT_EQ(run.code, 0) << c.path << "\n" << run.out;
        EXPECT_NE(run.out.find(c.told), std::string::npos) << c.path << "\n" << run.out;
        EXPECT_NE(run.out.find("video, 20 frames"), std::string::npos) << run.out;
        // Only that one is told.
        size_t told = 0;
        for (size_t at = run.out.find("viewer: scene"); at != std::string::npos;
             at = run.out.find("viewer: scene", at + 1))
            ++told;
        EXPECT_EQ(told, 1u) << run.out;
    }
}

}  // namespace arena_viewer_test
