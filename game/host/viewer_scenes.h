// The viewer's scenes: each a name a person types (`arena --viewer NAME`), a line saying what it
// shows and the unit documents it loads from the data set, each a path under the native folder
// whose root is a unit. The generator writes every document named here; the viewer area loads
// them in order, every one onto the effect line but the movie's, and shows each render-target
// texture the scene names on a quad of its own across the screen's lower half.
//
// Each engine subsystem that can be looked at adds its scene here, under a name of its own.
//
// Constant data, read from any thread.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <string_view>

// An aggregate whose table entries fill the members by position; members left out at the end keep
// their defaults. A new member belongs at the end with a default of its own, or the values in
// existing entries shift onto other members. To reach a late flag an entry must write everything
// before it: the occlusion scene passes two empty arrays for eye and target just to set
// occlusionSplit.
struct ViewerScene {
    // The effect2d, filterunits and radialblur scenes already use all six. A seventh document in
    // an entry does not compile until this is raised.
    static constexpr size_t kMaxDocuments = 6;
    // Reached by effect2d, which shows its base, normal and mask targets.
    static constexpr size_t kMaxPictures = 3;
    // The key that find compares and listText prints. It must be unique, because find returns the
    // first match and a second scene of the same name could not be reached.
    const char* name;
    // Printed on one line by listText, so it holds no line break. Long texts are split into
    // adjacent literals that the compiler joins without a gap, which is why each piece but the
    // last ends in a space.
    const char* description;
    // Elements an entry does not list are null, so the movie scene leaves five nulls. A full array
    // has no null at its end: a loop over it must stop at the first null or at the array's size,
    // whichever comes first.
    std::array<const char*, kMaxDocuments> documents;  // null after the last one
    // Render-target textures (resource names) drawn on quads; null after the last one.
    std::array<const char*, kMaxPictures> pictures;
    // Whether the boxes and spheres stand in the scene.
    bool shapes = true;
    // Where the free camera starts: eye and target; equal ones keep the camera's own.
    std::array<float, 3> eye = {};
    // With both left out, eye and target are zero and therefore equal, which selects the camera's
    // own start. An entry that gave only an eye would differ from the zero target and look at the
    // origin.
    std::array<float, 3> target = {};
    // Whether the picture's left half is multiplied by the scene's ambient occlusion.
    bool occlusionSplit = false;
    // Whether the scene's targets are deferred: the shapes write the G-buffer, the lights add
    // through their volumes into the light accumulation, the shapes combine it.
    bool deferred = false;
};

namespace viewer_scenes {

// Documents of the scenes (under the native folder).
inline constexpr char kMovie[] = "scene\\viewer_movie.xml";
// The doubled backslash is a single separator in the string. Document paths carry their extension,
// while the picture names in the table, such as the movie's, have none; the two kinds of name are
// not interchangeable.
inline constexpr char kEmitter[] = "scene\\viewer_emitter.xml";
inline constexpr char kSnow[] = "scene\\viewer_snow.xml";
inline constexpr char kProjection[] = "scene\\viewer_projection.xml";
// This and the next five constants fill the effect2d scene to its limit, so another 2D effect has
// to go into one of these documents or into a scene of its own.
inline constexpr char kE2DSparks[] = "scene\\viewer_e2d_sparks.xml";
inline constexpr char kE2DRibbon[] = "scene\\viewer_e2d_ribbon.xml";
inline constexpr char kE2DChains[] = "scene\\viewer_e2d_chains.xml";
inline constexpr char kE2DWave[] = "scene\\viewer_e2d_wave.xml";
// Tied to the three pictures of the effect2d entry: the burst is drawn into those render targets,
// so renaming a target means changing the picture names in the table too.
inline constexpr char kE2DTarget[] = "scene\\viewer_e2d_target.xml";
inline constexpr char kE2DModels[] = "scene\\viewer_e2d_models.xml";
// The four simple documents share one scene seen from well above: the eye is 270 up and 370 back
// from its target, a view down of about 36 degrees that shows the vertex grid as a surface.
inline constexpr char kSimpleBillboards[] = "scene\\viewer_simple_billboards.xml";
inline constexpr char kSimplePolygons[] = "scene\\viewer_simple_polygons.xml";
inline constexpr char kSimpleSized[] = "scene\\viewer_simple_sized.xml";
inline constexpr char kSimpleFaded[] = "scene\\viewer_simple_faded.xml";
// Viewed from (0, 70, -300) toward (0, 55, 0), nearly level at under 3 degrees down. Trails,
// polygons, shafts, cloth, strips, lines, custom, ribbons, primmodels, modelparticles and swarm
// repeat these numbers in their own entries, so moving the camera for all of them means editing
// each one.
inline constexpr char kParticles[] = "scene\\viewer_particles.xml";
inline constexpr char kTrails[] = "scene\\viewer_trails.xml";
// The polygons scene loads this with the axis and lite documents that follow, so the three effects
// share one space and have to be laid out so that they do not cover each other.
inline constexpr char kPolygons[] = "scene\\viewer_polygons.xml";
inline constexpr char kPolygonAxes[] = "scene\\viewer_polygon_axes.xml";
inline constexpr char kPolygonLite[] = "scene\\viewer_polygon_lite.xml";
inline constexpr char kShafts[] = "scene\\viewer_shafts.xml";
inline constexpr char kCloth[] = "scene\\viewer_cloth.xml";
inline constexpr char kStrips[] = "scene\\viewer_strips.xml";
inline constexpr char kLines[] = "scene\\viewer_lines.xml";
// Petal counts here follow the rose rule that an even factor doubles: the eight-petal curve needs
// a factor of 4, since 8 would draw sixteen petals, while the five-petal one needs 5.
inline constexpr char kCustom[] = "scene\\viewer_custom.xml";
inline constexpr char kRibbons[] = "scene\\viewer_ribbons.xml";
// The collision, contacts, sweeps and colliders scenes each start their camera on the middle axis
// but at a distance of their own, from 1000 to 1150 back, so a change of layout in one document
// affects only its own entry.
inline constexpr char kCollision[] = "scene\\viewer_collision.xml";
inline constexpr char kContacts[] = "scene\\viewer_contacts.xml";
inline constexpr char kSweeps[] = "scene\\viewer_sweeps.xml";
// The camera starts to one side, at x 480 looking toward x 320, and about 26 degrees down, which
// brings both the room and the height field beside it into view.
inline constexpr char kWorld[] = "scene\\viewer_world.xml";
// Forty-eight bodies tested against each other make up to 48 x 47 / 2 = 1128 pairs a frame. The
// number of pairs grows with the square of the number of bodies, which matters when adding more.
inline constexpr char kColliders[] = "scene\\viewer_colliders.xml";
inline constexpr char kSkinMesh[] = "scene\\viewer_skinmesh.xml";
// The scene is called geounits, as in the file name; the longer wording of this constant is not a
// name that find accepts.
inline constexpr char kGeometryUnits[] = "scene\\viewer_geounits.xml";
inline constexpr char kPrimModels[] = "scene\\viewer_primmodels.xml";
inline constexpr char kModelParticles[] = "scene\\viewer_model_particles.xml";
// Depends on kModelFigure: the squares are laid onto the ground that comes with the figure, so the
// adhesion entry lists the sky and the figure before this document. Without the figure's ground
// there would be nothing under them.
inline constexpr char kAdhesion[] = "scene\\viewer_adhesion.xml";
inline constexpr char kSwarm[] = "scene\\viewer_swarm.xml";
inline constexpr char kSwarmBurst[] = "scene\\viewer_swarm_burst.xml";
// Shared by the models, adhesion, vertexupdate and limbs scenes, which each list it first. An edit
// to this document shows in all four.
inline constexpr char kModelSky[] = "scene\\viewer_model_sky.xml";
// The three crates are separate documents so that each stands at its own distance and shows its
// own detail level. With the sky and the figure they bring the models scene to five documents,
// leaving one free place.
inline constexpr char kModelCrateNear[] = "scene\\viewer_model_crate_near.xml";
inline constexpr char kModelCrateMid[] = "scene\\viewer_model_crate_mid.xml";
inline constexpr char kModelCrateFar[] = "scene\\viewer_model_crate_far.xml";
// Used by both models and adhesion, so moving the figure's plate or platform also moves the
// surfaces the decals land on. The vertexupdate and modelshadow scenes have figure documents of
// their own and are not affected.
inline constexpr char kModelFigure[] = "scene\\viewer_model_figure.xml";
// One half of a comparison with kUpdateFigure. The two figures are meant to differ in how they are
// skinned, so any other change should be made to both documents, or the difference on screen no
// longer shows the skinning alone.
inline constexpr char kUpdateFigurePlain[] = "scene\\viewer_update_figure_plain.xml";
inline constexpr char kUpdateFigure[] = "scene\\viewer_update_figure.xml";
// Loaded after the sky only. The figure, its ramp and the row of ten rig limbs come from this
// document, not from kModelFigure.
inline constexpr char kLimbs[] = "scene\\viewer_limbs.xml";
// Declared before the tone map but loaded after it: the filters entry lists kFilterToneMap first.
// The order of these constants has no effect; only the order inside a table entry counts.
inline constexpr char kFilterBloom[] = "scene\\viewer_filter_bloom.xml";
inline constexpr char kFilterToneMap[] = "scene\\viewer_filter_tonemap.xml";
inline constexpr char kFilterBlur[] = "scene\\viewer_filter_blur.xml";
inline constexpr char kConstraints[] = "scene\\viewer_constraints.xml";
// One document holds the whole shadows scene, the spot light, lamp, capsule region and projector
// as well as the sun, though the constant mentions only the sun.
inline constexpr char kShadowSun[] = "scene\\viewer_shadow.xml";
// The three pool lights are listed before kShadowSystem in the shadowsystem entry. Three shadows
// compete for two map slots, so one is without a slot at any time; removing a light would leave
// nothing to displace and the scene would no longer show a takeover.
inline constexpr char kShadowPoolLeft[] = "scene\\viewer_shadow_pool_left.xml";
inline constexpr char kShadowPoolRight[] = "scene\\viewer_shadow_pool_right.xml";
inline constexpr char kShadowPoolFar[] = "scene\\viewer_shadow_pool_far.xml";
inline constexpr char kShadowSystem[] = "scene\\viewer_shadow_system.xml";
// The cascades scene starts from the same camera as shadows, shadowsystem, lightspace, pointshadow
// and deferred: eye (0, 520, -760), target (0, 40, 0), about 32 degrees down. Keeping these
// numbers equal lets the shadow methods be compared on the same shapes from the same view.
inline constexpr char kShadowStable[] = "scene\\viewer_shadow_stable.xml";
inline constexpr char kShadowLightSpace[] = "scene\\viewer_shadow_light_space.xml";
inline constexpr char kShadowPoint[] = "scene\\viewer_shadow_point.xml";
// The modelshadow entry lists the lamp first, then this figure, then the crate. It turns the boxes
// and spheres off, so these documents supply everything that casts or receives the shadow.
inline constexpr char kModelShadowFigure[] = "scene\\viewer_model_shadow_figure.xml";
inline constexpr char kModelShadowCrate[] = "scene\\viewer_model_shadow_crate.xml";
inline constexpr char kModelShadowLamp[] = "scene\\viewer_model_shadow_lamp.xml";
// Gives no camera and no shapes flag, so the filter works on the standard boxes and spheres from
// the camera's own start, as the other full-screen filter scenes do.
inline constexpr char kFilterFishEye[] = "scene\\viewer_filter_fisheye.xml";
inline constexpr char kChains[] = "scene\\viewer_chains.xml";
inline constexpr char kFbik[] = "scene\\viewer_fbik.xml";
// The one document of the radialblur scene that changes the picture. The five units loaded after
// it only build their work textures, so a fault in one of them would not be visible on screen.
inline constexpr char kFilterRadialBlur[] = "scene\\viewer_filter_radialblur.xml";
inline constexpr char kFilterMotionBlurUnit[] = "scene\\viewer_filter_motionblur_unit.xml";
inline constexpr char kFilterAberrationUnit[] = "scene\\viewer_filter_aberration_unit.xml";
inline constexpr char kFilterGodRaysUnit[] = "scene\\viewer_filter_godrays_unit.xml";
inline constexpr char kFilterOcclusionUnit[] = "scene\\viewer_filter_occlusion_unit.xml";
inline constexpr char kFilterEdgeAAUnit[] = "scene\\viewer_filter_edgeaa_unit.xml";
// Despite the ending it shares with the filterunits documents, this belongs to the filters scene,
// together with kFilterScatteringUnit.
inline constexpr char kFilterColourFogUnit[] = "scene\\viewer_filter_colourfog_unit.xml";
inline constexpr char kFilterScatteringUnit[] = "scene\\viewer_filter_scattering_unit.xml";
// The visible filter of the filterunits scene, although it is named like the five beside it that
// draw nothing. It is listed first and the entry is full.
inline constexpr char kFilterTVNoiseUnit[] = "scene\\viewer_filter_tvnoise_unit.xml";
inline constexpr char kFilterVolumeNoiseUnit[] = "scene\\viewer_filter_volumenoise_unit.xml";
inline constexpr char kFilterNoiseFogUnit[] = "scene\\viewer_filter_noisefog_unit.xml";
// Two haze documents exist and are easy to mix up: this one runs without drawing in filterunits,
// while kFilterHaze is the visible one in hazenoise. The volume-noise and outline documents come
// in the same pairs. A swap would still compile and load, and only the picture would show it.
inline constexpr char kFilterHazeUnit[] = "scene\\viewer_filter_haze_unit.xml";
inline constexpr char kFilterHaze[] = "scene\\viewer_filter_haze.xml";
inline constexpr char kFilterVolumeNoise[] = "scene\\viewer_filter_volumenoise.xml";
inline constexpr char kFilterOutline[] = "scene\\viewer_filter_outline.xml";
inline constexpr char kFilterCrossFadeUnit[] = "scene\\viewer_filter_crossfade_unit.xml";
inline constexpr char kFilterOutlineUnit[] = "scene\\viewer_filter_outline_unit.xml";
// Loaded by filters2 together with the bloom and edge documents below. This one is separate from
// kFilterBloom, so tuning the glow in one scene leaves the other alone.
inline constexpr char kFilters2[] = "scene\\viewer_filters_2.xml";
inline constexpr char kFilters2Bloom[] = "scene\\viewer_filters_2_bloom.xml";
inline constexpr char kFilters2EdgeAA[] = "scene\\viewer_filters_2_edge_aa.xml";
// The scene that loads this and kFilters3Occlusion is called aberration; there is no scene named
// filters3, and find returns null for it.
inline constexpr char kFilters3Aberration[] = "scene\\viewer_filters_3_aberration.xml";
inline constexpr char kFilters3Occlusion[] = "scene\\viewer_filters_3_occlusion.xml";
// The document alone does not split the picture. That comes from the occlusionSplit flag, which
// this scene's entry is the only one to set.
inline constexpr char kOcclusionSplit[] = "scene\\viewer_occlusion.xml";
// Uses the same camera as the chains scene, eye (0, 160, -330) and target (0, 100, 0), so the two
// ways of driving the tail and scarf can be compared directly.
inline constexpr char kChainUnit[] = "scene\\viewer_chain_unit.xml";
// The strong blur's centre takes 240 frames for a turn, so at sixty frames a second the circle in
// this scene lasts four seconds.
inline constexpr char kMultiBlur[] = "scene\\viewer_multi_blur.xml";
// Works together with the deferred flag of its table entry, the only one set. The entry writes
// false for occlusionSplit merely to reach that last member.
inline constexpr char kDeferred[] = "scene\\viewer_deferred.xml";

// The array takes its size from the entries, so adding a scene needs no count elsewhere; find and
// listText walk whatever is here, in this order. Being constexpr, it is built at compile time and
// its entries live for the whole program, which lets find hand out pointers into it.
inline constexpr ViewerScene kScenes[] = {
    {"movie", "the looping test movie played into its render target, shown on a quad", {kMovie},
     {"scene\\viewer_movie"}},
    {"effects",
     "the effect emitter's burst of sparks every half second, snow falling round the camera, and a projection "
     "effect: a turning pinwheel of orange and blue discs above the shapes, drawn from above into a texture "
     "that is projected down onto the floor and the shapes, where the spiral turns",
     {kEmitter, kSnow, kProjection}, {}},
    {"effect2d",
     "2D effects over the scene: sprite sparks, a ribbon trail, line chains, wave lines; below, a burst "
     "drawn into render targets (base, normal and mask maps); on the right, spinning model solids in squares",
     {kE2DSparks, kE2DRibbon, kE2DChains, kE2DWave, kE2DTarget, kE2DModels},
     {"effect\\target\\e2d_base", "effect\\target\\e2d_normal", "effect\\target\\e2d_mask"}},
    {"simple", "simple effects over a vertex grid: billboards, polygons, sized billboards, distance fade",
     {kSimpleBillboards, kSimplePolygons, kSimpleSized, kSimpleFaded}, {}, false, {0.0f, 270.0f, -360.0f},
     {0.0f, 0.0f, 10.0f}},
    {"particles", "billboard particles: a fountain of soft discs, a spiral of sparks, rising smoke puffs",
     {kParticles}, {}, false, {0.0f, 70.0f, -300.0f}, {0.0f, 55.0f, 0.0f}},
    {"trails", "trail ribbons: two fountains of tapered trails, ticks along each, the right one faded by distance",
     {kTrails}, {}, false, {0.0f, 70.0f, -300.0f}, {0.0f, 55.0f, 0.0f}},
    {"polygons",
     "polygon particles: two fountains of spinning checker cards (the right one in cells, faded by distance), "
     "rows of axis-stretched cards flipping through a sliver, a column of lite cards",
     {kPolygons, kPolygonAxes, kPolygonLite}, {}, false, {0.0f, 70.0f, -300.0f}, {0.0f, 55.0f, 0.0f}},
    {"shafts", "light shafts and GPU points: two fans of slice columns over rising motes, the right ones faded by distance",
     {kShafts}, {}, false, {0.0f, 70.0f, -300.0f}, {0.0f, 55.0f, 0.0f}},
    {"cloth", "cloth banners: three banners on moving poles in a gusting side wind, the right one faded by distance",
     {kCloth}, {}, false, {0.0f, 70.0f, -300.0f}, {0.0f, 55.0f, 0.0f}},
    {"strips", "billboard strips: a turning helix of discs fading orange to blue, a wheel of spokes faded by distance",
     {kStrips}, {}, false, {0.0f, 70.0f, -300.0f}, {0.0f, 55.0f, 0.0f}},
    {"lines", "lines: a fountain of spark lines, a burst of GPU line segments, textured lines with gradients, a lens flare",
     {kLines}, {}, false, {0.0f, 70.0f, -300.0f}, {0.0f, 55.0f, 0.0f}},
    {"custom", "custom particles: the viewer's own effect runs discs along an eight-petal rose, gold sparks on a five-petal one",
     {kCustom}, {}, false, {0.0f, 70.0f, -300.0f}, {0.0f, 55.0f, 0.0f}},
    {"ribbons",
     "polygon strips and polylines: fountains of narrowing white-hot bands (left) and of widening orange-to-violet "
     "ribbons (right), the inner ones faded by distance",
     {kRibbons}, {}, false, {0.0f, 70.0f, -300.0f}, {0.0f, 55.0f, 0.0f}},
    {"collision",
     "shape pairs moving through each other (spheres, capsules, boxes, segments, triangles): closest points "
     "joined, touching pairs in red",
     {kCollision}, {}, false, {0.0f, 230.0f, -1050.0f}, {0.0f, 100.0f, 0.0f}},
    {"contacts",
     "contacts: convex pairs through GJK (middle rows) and pairs with routines of their own (top, bottom) moving "
     "into each other (depth bar and normal when they overlap); swept shapes stopping at first touch",
     {kContacts}, {}, false, {0.0f, 230.0f, -1150.0f}, {0.0f, 100.0f, 0.0f}},
    {"sweeps",
     "casts and sweeps: rays and segments across spheres, capsules, boxes, triangles, planes, discs (meeting "
     "point, normal); shapes swept at them, a ghost at first touch; push-outs; two shapes both moving",
     {kSweeps}, {}, false, {0.0f, 190.0f, -1150.0f}, {0.0f, 80.0f, 0.0f}},
    {"world",
     "the collision system's static world: the test room coloured by surface class (floor, slope, wall, "
     "ceiling), spheres and capsules walking through it by position adjustment, a fan of segment casts and a "
     "sphere cast with their hits and normals; beside it a height field's hills and cliff in the same colours, "
     "two spheres walking them (one adjusted over a gathered candidate list, drawn pale under it) and a fan of "
     "segments cast down at them",
     {kWorld}, {}, false, {480.0f, 880.0f, -1480.0f}, {320.0f, 120.0f, 80.0f}},
    {"colliders",
     "the collider: forty-eight spheres, capsules and boxes drifting and bouncing in a box, each a collision "
     "node tested against the others every frame; bodies in contact in red, each contact a white bead and normal",
     {kColliders}, {}, false, {0.0f, 330.0f, -1000.0f}, {0.0f, 130.0f, 0.0f}},
    {"skinmesh",
     "skinned static collision: a two-bone tube bending and turning, skinned by the collision system every step, "
     "met by a fan of segment casts (hit beads, white normals) and a sphere cast (pale ghost); behind it five "
     "convex hulls turning, their edges and a gold support point along a circling direction",
     {kSkinMesh}, {}, false, {0.0f, 170.0f, -540.0f}, {0.0f, 80.0f, 20.0f}},
    {"geounits",
     "geometry units: three walkers carry head, body and feet shapes from geometry resources; their moved "
     "shapes fill scroll-collision geometry units in the static world and collider units test them against "
     "each other (walkers in contact in red); a slab rides a lift as moving static collision; a row of spheres "
     "cast straight down stops on them (white beads)",
     {kGeometryUnits}, {}, false, {0.0f, 390.0f, -1170.0f}, {0.0f, 120.0f, 0.0f}},
    {"primmodels", "prim-model meshes: annulus, cylinder, cone, partial arc; dome, band, wedge; plain and textured panels",
     {kPrimModels}, {}, false, {0.0f, 70.0f, -300.0f}, {0.0f, 55.0f, 0.0f}},
    {"modelparticles",
     "model particles: two fountains of tumbling solids from a model (cube, octahedron, pyramid, bar), the left "
     "ones flipping from solid to solid, the right ones faded by distance",
     {kModelParticles}, {}, false, {0.0f, 70.0f, -300.0f}, {0.0f, 55.0f, 0.0f}},
    {"swarm", "mass billboards and particle nodes: two drifting swarms, a rising ring, a fountain; bursts of child effects",
     {kSwarm, kSwarmBurst}, {}, false, {0.0f, 70.0f, -300.0f}, {0.0f, 55.0f, 0.0f}},
    {"models",
     "models: a sky dome, crates near, middling and far (each detail level in a wood of its own), the figure "
     "skinned, walking a circle and now and then waving, blinking, belt under material control, hat on head, its "
     "feet cast onto the collision ground under it (floor plate, platform, ramp)",
     {kModelSky, kModelCrateNear, kModelCrateMid, kModelCrateFar, kModelFigure}, {}, false, {0.0f, 180.0f, 420.0f},
     {0.0f, 60.0f, -600.0f}},
    {"adhesion",
     "adhesion decals: checker squares drifting out over the figure's ground, each laid at every frame onto the "
     "stone plate or the wooden platform below it (bending over the platform's edge), fading in and out",
     {kModelSky, kModelFigure, kAdhesion}, {}, false, {0.0f, 330.0f, 250.0f}, {-30.0f, 30.0f, -230.0f}},
    {"vertexupdate",
     "the GPU vertex update: two figures walking circles side by side, the left one skinned in every pass, the "
     "right one skinned once a frame into position and normal textures that its camera pass reads",
     {kModelSky, kUpdateFigurePlain, kUpdateFigure}, {}, false, {0.0f, 150.0f, 230.0f}, {0.0f, 80.0f, -170.0f}},
    {"limbs",
     "the limb solvers: the figure on a 20-degree ramp, its waist lowered by the tilt, legs reaching for the "
     "ground (feet cast onto the slope, ankles turned, knees forward), arms reaching for moving hand targets; "
     "behind it a row of ten rig limbs, one per solver, each bending toward its target marker (white in reach, "
     "red out of it)",
     {kModelSky, kLimbs}, {}, false, {170.0f, 240.0f, 210.0f}, {-10.0f, 150.0f, -250.0f}},
    {"filters",
     "screen filters over the shapes: bloom makes the white sphere and the lit faces glow warm, a tone-map "
     "control measures the picture's log-mean luminance and adapts to it (its factor on the status line); "
     "colour-fog and light-scattering settings units beside them",
     {kFilterToneMap, kFilterBloom, kFilterColourFogUnit, kFilterScatteringUnit}, {}},
    {"outline",
     "the outline filter's screen outline over the shapes: dark lines trace every silhouette where the depth "
     "steps back by more than two fifths",
     {kFilterOutline}, {}},
    {"blurfilter", "the blur filter over the shapes: a half-size copy blurred twice and drawn back over the frame",
     {kFilterBlur}, {}},
    {"constraints",
     "joint constraints: the figure on steps, its legs by IK with the ground probe (each foot on its own step), "
     "eyes and head following a ball in a figure eight (eyes within their limits, the head within a neck limit), "
     "a lean by joint offset, the hat held in the right hand by a parent constraint",
     {kConstraints}, {}, false, {60.0f, 150.0f, 400.0f}, {10.0f, 100.0f, 0.0f}},
    {"shadows",
     "shadow maps, one unit set: the shapes under a sun's stable shadow in three texel-stable cascades (PCF "
     "edges), a spot light from the upper left whose shadow keeps a map cache of the static shapes, a lamp over "
     "the green box and the blue sphere whose point shadow is a VSM atlas (soft edges), a capsule shadow region "
     "along the red box that dims it, and a projector straight above casting the grid texture with its arrow "
     "onto the floor and the shapes",
     {kShadowSun}, {}, true, {0.0f, 520.0f, -760.0f}, {0.0f, 40.0f, 0.0f}},
    {"shadowsystem",
     "the shadow system: three spot lights' shadows over the shapes rated by screen coverage and distance in the "
     "camera's view, two map slots for three shadows; every second and a half the next one is favoured and takes a "
     "slot over, the shadow it displaces fading out first; the slot table at the upper left",
     {kShadowPoolLeft, kShadowPoolRight, kShadowPoolFar, kShadowSystem}, {}, true, {0.0f, 520.0f, -760.0f},
     {0.0f, 40.0f, 0.0f}},
    {"cascades",
     "cascaded sun shadows: the shapes under a sun whose stable shadow has three texel-stable splits stacked in "
     "one map (fine near the camera, coarser away), PCF edges",
     {kShadowStable}, {}, true, {0.0f, 520.0f, -760.0f}, {0.0f, 40.0f, 0.0f}},
    {"lightspace",
     "a light-space perspective sun shadow: the shapes under a sun whose map is warped so that texels crowd near "
     "the camera, three overlapping cascades",
     {kShadowLightSpace}, {}, true, {0.0f, 520.0f, -760.0f}, {0.0f, 40.0f, 0.0f}},
    {"pointshadow",
     "a point light's shadow: the shapes round a lamp hanging above the middle, its six cube faces drawn into one "
     "atlas with margins from the neighbouring faces; shadows fall outward in every direction, PCF edges",
     {kShadowPoint}, {}, true, {0.0f, 520.0f, -760.0f}, {0.0f, 40.0f, 0.0f}},
    {"modelshadow",
     "models in a point light's shadow: the figure walking its circle over its ground and a crate under a lamp, "
     "the figure's skinned shadow falling on the ground, the crate and itself",
     {kModelShadowLamp, kModelShadowFigure, kModelShadowCrate}, {}, false, {150.0f, 280.0f, 240.0f},
     {-40.0f, 20.0f, -250.0f}},
    {"fisheye", "the fish-eye filter over the shapes: the middle swollen, the edges drawn in", {kFilterFishEye}, {}},
    {"chains",
     "chains: the figure turning a quarter turn now and then, a spring tail with angle limits and a follow scarf "
     "(chain constraint) and two hair strands in a gusting wind (tiny chain), all bouncing off the body's sphere, "
     "capsules and box",
     {kChains}, {}, false, {0.0f, 160.0f, -330.0f}, {0.0f, 100.0f, 0.0f}},
    {"fbik",
     "full-body IK: the figure posed by the unit from markers on loops: the right hand reaching for a marker out of "
     "reach (the trunk pulled over), the left hand on a loop in front, the hips sinking to a crouch held at the "
     "waist limit with the feet planted, the head following a circling orange look point (white: on its marker)",
     {kFbik}, {}, false, {300.0f, 200.0f, 390.0f}, {-25.0f, 95.0f, 0.0f}},
    {"filterunits",
     "the shapes seen as on an old television (noise, colour scanlines, a dark rolling bar climbing the picture, "
     "now and then a sync shock bending or rolling the picture), with five screen-filter units running beside them, drawing nothing: volume noise, "
     "noise fog and haze (drifting noise), a cross-fade and an outline filter with its work textures",
     {kFilterTVNoiseUnit, kFilterVolumeNoiseUnit, kFilterNoiseFogUnit, kFilterHazeUnit, kFilterCrossFadeUnit,
      kFilterOutlineUnit},
     {}},
    {"hazenoise",
     "drifting noise over the shapes: heat haze from the scene's depth wavers the ground and the lower parts of "
     "the shapes, more with distance; a pale volume-noise mist drifts over the far part of the picture",
     {kFilterHaze, kFilterVolumeNoise}, {}},
    {"radialblur",
     "the radial blur over the shapes: the picture smeared outward from the middle, more toward the edges; "
     "beside it (drawing nothing) the motion-blur, chromatic-aberration, god-rays, ambient-occlusion and edge "
     "anti-aliasing units build their work textures",
     {kFilterRadialBlur, kFilterMotionBlurUnit, kFilterAberrationUnit, kFilterGodRaysUnit, kFilterOcclusionUnit,
      kFilterEdgeAAUnit},
     {}},
    {"filters2",
     "screen filters II over the shapes: light shafts streaming from a point light at the white sphere, a bloom "
     "glow, and edge smoothing along every silhouette",
     {kFilters2, kFilters2Bloom, kFilters2EdgeAA}, {}},
    {"aberration",
     "chromatic aberration over the shapes: the colours part into red and blue fringes that widen toward the "
     "corners; ambient occlusion of the shapes' depth drawn into the scene's ambient mask beside it",
     {kFilters3Aberration, kFilters3Occlusion}, {}},
    {"occlusion",
     "screen-space ambient occlusion over the shapes, left half of the picture: the floor darkens where it meets "
     "the boxes and spheres, inner corners and the undersides of the spheres shade; the right half is the same "
     "view without it",
     {kOcclusionSplit}, {}, true, {}, {}, true},
    {"chainunit",
     "chain unit: the figure turning a quarter turn now and then, its spring tail with angle limits and follow "
     "scarf swung by the chain animator unit against the body's shapes, a swinging sphere collider and the ground, "
     "settled at once when bound",
     {kChainUnit}, {}, false, {0.0f, 160.0f, -330.0f}, {0.0f, 100.0f, 0.0f}},
    {"multiblur",
     "the multi-pass radial blur over the shapes, fed two entries every frame as filter particles feed it: a "
     "weak blur from the upper left drawn first, then the strong one whose centre circles slowly round the "
     "middle of the picture",
     {kMultiBlur}, {}},
    {"deferred",
     "deferred lighting: the shapes write a G-buffer and each light adds itself into the light "
     "accumulation through its volume: three coloured point lights circling at different heights, a cyan "
     "capsule light sliding along the back, a warm spot light from the upper left whose aim wanders, darkened "
     "by its own spot shadow",
     {kDeferred}, {}, true, {0.0f, 520.0f, -760.0f}, {0.0f, 40.0f, 0.0f}, false, true},
};

// The scene called `name` (exactly; names are lower case); null for none.
inline const ViewerScene* find(std::string_view name) {
    // The loop variable must stay a reference: with a copy, the returned pointer would refer to a
    // local that ends with the loop. The comparison covers the full length, so "filters" does not
    // match "filters2" or the other way round.
    for (const ViewerScene& scene : kScenes)
        if (name == scene.name) return &scene;
    // Reached for a misspelt, upper-case or empty name, so callers have to check for null before
    // using the result.
    return nullptr;
}

// One line a scene, "  NAME  description".
inline std::string listText() {
    std::string text;
    for (const ViewerScene& scene : kScenes) {
        // The name padded to ten columns, then the whole description, however long.
        char name[32];
        // Ten is a minimum width, not a limit: "movie" gives a 13-character prefix, while
        // "modelparticles" gives 17 and pushes its description to the right. The buffer holds
        // names up to 28 characters with the spaces and the end mark; snprintf cuts a longer one
        // instead of writing past the end.
        std::snprintf(name, sizeof name, "  %-10s ", scene.name);
        text.append(name).append(scene.description).append("\n");
    }
    // Every scene's line ends in a line break, the last one included, so a caller can print the
    // text as it is.
    return text;
}

}  // namespace viewer_scenes
