/*
 * Ties a printable name to the function that builds each data family and runs the functions one
 * after another against a single DataSet. generators() owns the table and generateAll() walks it,
 * so the position of an entry decides what is already on disk when its function runs. The set
 * carries both the output and the error text from one generator to the next. A new family needs
 * its header included here and an entry placed after the families whose files it reads.
 */
#include "tools/datagen/generators.h"

#include "tools/datagen/cloth_showcase_data.h"
#include "tools/datagen/custom_showcase_data.h"
#include "tools/datagen/effect_2d_data.h"
#include "tools/datagen/effect_list_data.h"
#include "tools/datagen/effect_resource_data.h"
#include "tools/datagen/effect_simple_data.h"
#include "tools/datagen/effect_strip_data.h"
#include "tools/datagen/face_data.h"
#include "tools/datagen/geometry_resource_data.h"
#include "tools/datagen/host_data.h"
#include "tools/datagen/line_showcase_data.h"
#include "tools/datagen/material_data.h"
#include "tools/datagen/model_data.h"
#include "tools/datagen/motion_data.h"
#include "tools/datagen/movie_data.h"
#include "tools/datagen/particle_showcase_data.h"
#include "tools/datagen/polygon_showcase_data.h"
#include "tools/datagen/ribbon_showcase_data.h"
#include "tools/datagen/adhesion_showcase_data.h"
#include "tools/datagen/model_particle_showcase_data.h"
#include "tools/datagen/prim_showcase_data.h"
#include "tools/datagen/service_data.h"
#include "tools/datagen/shaft_showcase_data.h"
#include "tools/datagen/shader_data.h"
#include "tools/datagen/static_collision_data.h"
#include "tools/datagen/strip_showcase_data.h"
#include "tools/datagen/swarm_showcase_data.h"
#include "tools/datagen/collision_resource_data.h"
#include "tools/datagen/sound_data.h"
#include "tools/datagen/system_textures.h"
#include "tools/datagen/trail_showcase_data.h"
#include "tools/datagen/viewer_scene_data.h"
#include "tools/datagen/viewer_limb_data.h"
#include "tools/datagen/viewer_filter_data.h"
#include "tools/datagen/filter_textures.h"
#include "tools/datagen/viewer_filter2_data.h"
#include "tools/datagen/viewer_model_data.h"
#include "tools/datagen/chain_data.h"
#include "tools/datagen/constraint_data.h"
#include "tools/datagen/fbik_data.h"

namespace datagen {

// The list is a function-local static: it is built on the first call, and later calls return the
// same object, so the reference stays valid while the program runs. Order matters for more than
// the manifest. The "game archive" entry opens a sound request through the set's host path and
// fails when it is missing, so keep it behind "sound data".
const std::vector<Generator>& generators() {
    // Each data family adds its entry here; the order fixes the order of the manifest.
    static const std::vector<Generator> list = {
        {"shader data", &generateShaderData},
        {"system textures", &generateSystemTextures},
        {"materials", &generateMaterialData},
        {"models", &generateModelData},
        {"faces", &generateFaceData},
        {"motions", &generateMotionData},
        {"sound data", &generateSoundData},
        {"host data", &generateHostData},
        {"game archive", &generateGameArchive},
        {"service-mode data", &generateServiceData},
        {"movies", &generateMovieData},
        {"effect resources", &generateEffectResourceData},
        {"effect lists", &generateEffectListData},
        {"particle showcase", &generateParticleShowcaseData},
        {"trail showcase", &generateTrailShowcaseData},
        {"polygon showcase", &generatePolygonShowcaseData},
        {"shaft showcase", &generateShaftShowcaseData},
        {"cloth showcase", &generateClothShowcaseData},
        {"strip showcase", &generateStripShowcaseData},
        {"line showcase", &generateLineShowcaseData},
        {"custom showcase", &generateCustomShowcaseData},
        {"ribbon showcase", &generateRibbonShowcaseData},
        {"prim-model showcase", &generatePrimShowcaseData},
        {"model particle showcase", &generateModelParticleShowcaseData},
        {"adhesion showcase", &generateAdhesionShowcaseData},
        {"swarm showcase", &generateSwarmShowcaseData},
        {"effect strips", &generateEffectStripData},
        {"simple effect lists", &generateEffectSimpleData},
        {"2D effects", &generateEffect2DData},
        {"viewer scenes", &generateViewerSceneData},
        {"viewer models", &generateViewerModelData},
        {"viewer limbs", &generateViewerLimbData},
        {"viewer filters", &generateViewerFilterData},
        {"filter textures", &generateFilterTextures},
        {"viewer filters II", &generateViewerFilter2Data},
        {"constraints", &generateConstraintData},
        {"full-body IK", &generateFbikData},
        {"static collision", &generateStaticCollisionData},
        {"collision resources", &generateCollisionResourceData},
        {"collision geometry", &generateGeometryResourceData},
        {"chains", &generateChainData},
    };
    return list;
}

bool generateAll(DataSet& set) {
    for (const Generator& generator : generators()) {
        // The first failure ends the run. Files written by earlier generators stay where they are,
        // since nothing is rolled back here, so a false result can leave a partly filled data
        // directory.
        if (!generator.run(set)) {
            // A generator may return false without setting a message; generateGeometryResourceData
            // does so when a saved image comes out empty, and the set then reads "collision
            // geometry failed". A message that is already there is kept because it says more than
            // the name alone.
            if (set.error().empty()) set.fail(std::string(generator.name) + " failed");
            return false;
        }
    }
    return true;
}

}  // namespace datagen
