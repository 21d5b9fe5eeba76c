// libFuzzer target: the shadow kinds made by name, their published properties set from the
// input (each value a property chosen by a byte, then its bytes), then 30 frames of late move
// and light-camera and receiver-constant building from a camera the input places. No crash; no
// NaN or infinite value in a light camera that claims to project or in the receiver constants
// it writes; map sizes within 32..4096; blur weights finite and at most 11 taps.
#include <cmath>
#include <vector>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/core/type_record.h"
#include "engine/scene/shadow/light_space_shadow.h"
#include "engine/scene/shadow/point_shadow.h"
#include "engine/scene/shadow/spot_shadow.h"
#include "engine/scene/shadow/stable_shadow.h"
#include "engine/scene/shadow/uniform_shadow.h"
#include "tests/support/property_fuzz.h"

namespace {

using Input = property_fuzz::Bytes;

// Traps in every build type, unlike assert, which NDEBUG removes. libFuzzer reports the trap as a
// crash and keeps the input.
void check(bool ok) {
    if (!ok) __builtin_trap();
}

// False at the first NaN or infinity; an empty range counts as finite.
bool finite(const float* v, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

void runOne(const char* className, Input& in) {
    // The class is found by its registered name, so the run also covers the type records and
    // newInstance. The kind check comes before the downcast because static_cast does not verify
    // the type.
    JxDTI* dti = findDTIByName(className, getRootDTI());
    check(dti != nullptr);
    JxObject* object = dti->newInstance();
    check(object != nullptr && object->getDTI()->isKindOf(&uShadow::DTI));
    uShadow* shadow = static_cast<uShadow*>(object);
    JxPropertyList list;
    shadow->registerProperties(&list);
    // Between 0 and 23 writes are made before the first frame. The loop below adds one on frames
    // 9, 19 and 29, so an object that has already moved is also changed in mid-run.
    const uint32_t edits = in.u8() % 24;
    for (uint32_t i = 0; i < edits; ++i) property_fuzz::writeRaw(list, in);
    float camera[7] = {0, 100, -500, 0, 0, 1, 600};  // eye, direction, distance
    in.take(camera, sizeof camera);
    for (int frame = 0; frame < 30; ++frame) {
        if (frame % 10 == 9) property_fuzz::writeRaw(list, in);
        shadow->moveLate();
        check(shadow->mMapSize >= uShadow::kMinMapSize && shadow->mMapSize <= uShadow::kMaxMapSize);
        // The tap count is checked first because the next line uses it as the length of the weight
        // array.
        check(shadow->getBlurTapCount() <= uShadow::kMaxBlurTaps);
        check(finite(shadow->getBlurWeights(), shadow->getBlurTapCount()));
        JxMatrix44 view, projection;
        // Guards the view and projection checks at the end of the frame: a kind that reports no
        // camera has its matrices left unchecked.
        bool projects = false;
        float block[uShadow::kReceiverFloats] = {};
        if (dti == &uUniformShadow::DTI) {
            auto* sun = static_cast<uUniformShadow*>(shadow);
            projects = sun->computeLightCamera({camera[0], camera[1], camera[2], 0}, {camera[3], camera[4], camera[5], 0},
                                               camera[6], &view, &projection);
        } else if (dti == &uPointShadow::DTI) {
            auto* point = static_cast<uPointShadow*>(shadow);
            // The call stands left of the || so that it runs for all six faces; the other way
            // round, the first success would skip the rest.
            for (uint32_t f = 0; f < 6; ++f) projects = point->computeFaceCamera(f, &view, &projection) || projects;
            point->fillReceiverConstants(nullptr, block, false);
            check(finite(block, uShadow::kReceiverFloats));
            // Sized to exactly kMarginVertices on the heap, so a build with AddressSanitizer
            // catches a write past the last vertex.
            std::vector<uPointShadow::MarginVertex> margins(uPointShadow::kMarginVertices);
            point->buildMarginVertices(margins.data());
        } else if (dti == &uStableShadow::DTI || dti == &uLightSpaceShadow::DTI) {
            JxMatrix44 cameraView, cameraProjection;
            const JxVector3 eye = {camera[0], camera[1], camera[2], 0};
            // The extra 1 on z gives a zero direction a target one unit away from the eye, so the
            // look-at still has a direction.
            setLookAtRH(cameraView, eye, vecAdd(eye, {camera[3], camera[4], camera[5] + 1.0f, 0}), {0, 1, 0, 0});
            setPerspectiveFovRH(cameraProjection, 10.0f, 10000.0f, 0.8f, 1.5f);
            if (dti == &uStableShadow::DTI) {
                auto* stable = static_cast<uStableShadow*>(shadow);
                // Zeroed once per frame and then handed to each split in turn, so a later split
                // sees what earlier ones left in it.
                uStableShadow::CornerSet corners{};
                for (uint32_t i = 0; i < stable->getSplitCount(); ++i)
                    stable->computeSplitCamera(&view, &projection, &corners, cameraView, cameraProjection, 10.0f, i,
                                               stable->getSplitCount());
            } else {
                auto* lsm = static_cast<uLightSpaceShadow*>(shadow);
                float n = 0, f = 0;
                lsm->computeShadowRange(cameraProjection, inverse(cameraProjection), inverse(cameraView), 0.5f, &n, &f);
                // Fails for a NaN in either value as well, since such a comparison is false.
                check(f > n);
                lsm->computeLightCamera(&view, &projection, inverse(cameraView), multiply(cameraView, cameraProjection),
                                        n, f);
            }
            projects = isFiniteCamera(view, projection);
        } else {
            // Reached only by uSpotShadow, the one name in kClasses without a test above. A new
            // name needs its own branch, or this cast would be applied to the wrong type.
            auto* spot = static_cast<uSpotShadow*>(shadow);
            projects = spot->computeLightCamera(&view, &projection);
            if (projects) {
                spot->fillReceiverConstants(nullptr, block, false);
                check(finite(block, uShadow::kReceiverFloats));
            }
        }
        if (projects) {
            check(finite(&view.m[0][0], 16));
            check(finite(&projection.m[0][0], 16));
            const JxMatrix44 t = shadowTextureMatrix(view, projection);
            check(finite(&t.m[0][0], 16));
        }
        // Runs for all kinds, projecting or not, and on top of whatever the spot or point branch
        // has already put in the block.
        shadow->fillCommonReceiverConstants(block);
        check(finite(block, uShadow::kReceiverFloats));
    }
    // The list describes properties of this object, so it is released while the object still
    // exists.
    list.releaseAll();
    delete shadow;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    static const char* const kClasses[] = {"uSpotShadow", "uUniformShadow", "uPointShadow", "uStableShadow",
                                           "uLightSpaceShadow"};
    // The first byte picks the class: 7 gives 7 % 5 = 2, uPointShadow. The divisor must match the
    // length of the table, and reordering the names changes what saved inputs test.
    runOne(kClasses[in.u8() % 5], in);
    return 0;
}
