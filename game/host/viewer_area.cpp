#include "game/host/viewer_area.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/jx_file.h"
#include "engine/core/jx_stream.h"
#include "engine/core/property_list.h"
#include "engine/core/xml_serializer.h"
#include "engine/effect/camera_effect.h"
#include "engine/effect/effect2d_unit.h"
#include "engine/effect/effect_emitter.h"
#include "engine/framework/app.h"
#include "engine/framework/keyboard.h"
#include "engine/framework/mouse.h"
#include "engine/framework/resource_system.h"
#include "engine/framework/unit_system.h"
#include "engine/model/motion_camera.h"
#include "engine/model/motion_list.h"
#include "engine/render/camera_system.h"
#include "engine/render/camera_unit.h"
#include "engine/render/external_region.h"
#include "engine/render/light_global.h"
#include "engine/render/lit_mesh.h"
#include "engine/render/material_std.h"
#include "engine/render/primitive_system.h"
#include "engine/render/render_scene.h"
#include "engine/render/render_system.h"
#include "engine/render/render_target_texture.h"
#include "engine/render/scene_system.h"
#include "engine/scene/ambient_occlusion_filter.h"
#include "engine/scene/filter.h"
#include "engine/scene/shadow/shadow.h"
#include "engine/sound/sound_movie_unit.h"
#include "game/host/arena_main_system.h"
#include "game/host/host_prim.h"
#include "game/host/viewer_status.h"
#include "game/host/viewer_unit_set.h"

JX_DEFINE_CLASS(uViewerShapes, cUnit, 0);
JX_DEFINE_CLASS(uViewerPicture, cUnit, 0);
JX_DEFINE_CLASS(uViewerOcclusionShade, cUnit, 0);
JX_DEFINE_CLASS(aViewer, cArea, 0);

namespace {

constexpr JxVector3 kAmbient = {0.04f, 0.04f, 0.05f, 0.0f};
constexpr uint32_t kClearAll = 31;  // colour, depth and stencil

// The scene the next viewer areas load; set by the program before its main system starts.
std::atomic<const ViewerScene*> gStartScene{nullptr};
// Its input script (only camera items are read); set before the main system starts.
InputScript gStartScript;
std::atomic<bool> gOverlayShown{true};
std::atomic<bool> gRegionShown{false};

// Without a scene: the movie and the effect scene together.
constexpr ViewerScene kDefaultScene = {
    "default", "the movie and the effect scene", {viewer_scenes::kMovie, viewer_scenes::kEmitter, viewer_scenes::kSnow}, {}};

// The quads of a scene's pictures: side by side, centred across the lower half of the screen,
// 40 pixels apart, each as large as fits in a 360 x 270 box at the texture's proportions.
constexpr float kScreenW = 1280.0f, kScreenH = 768.0f;
constexpr float kPictureBoxW = 360.0f, kPictureBoxH = 270.0f, kPictureGap = 40.0f;

// Adds `unit` to `line`; a unit the system does not take is deleted (null).
template <class T>
T* addOrDelete(sUnit* units, uint32_t line, T* unit) {
    if (unit && (!units || !units->addUnit(line, unit))) {
        delete unit;
        return nullptr;
    }
    return unit;
}

}  // namespace

uViewerShapes::uViewerShapes() : mMeshes(lit_mesh::smallScene()) {
    // Each mesh's bounding sphere: the centre of its vertices' box, the farthest vertex.
    for (const lit_mesh::Mesh& m : mMeshes) {
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        for (const lit_mesh::Vertex& v : m.vertices)
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], v.p[k]);
                hi[k] = std::max(hi[k], v.p[k]);
            }
        SceneSphere s{(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2, 0.0f};
        for (const lit_mesh::Vertex& v : m.vertices) {
            const float dx = v.p[0] - s.x, dy = v.p[1] - s.y, dz = v.p[2] - s.z;
            s.radius = std::max(s.radius, std::sqrt(dx * dx + dy * dy + dz * dz));
        }
        // Into the world (the meshes are placed by translations).
        const JxMatrix44& w = m.world;
        mSpheres.push_back({s.x * w.m[0][0] + s.y * w.m[1][0] + s.z * w.m[2][0] + w.m[3][0],
                            s.x * w.m[0][1] + s.y * w.m[1][1] + s.z * w.m[2][1] + w.m[3][1],
                            s.x * w.m[0][2] + s.y * w.m[1][2] + s.z * w.m[2][2] + w.m[3][2], s.radius});
    }
    // Drawn in the view, as shadow casters (static ones: into a map cache) and receivers.
    mDrawMode = 1 | kShadowCaster | kShadowReceiver | kStaticCaster;
    setDrawView(1u << 0);
}

uViewerShapes::~uViewerShapes() {
    if (mpOpaqueMaterial) mpOpaqueMaterial->release();
    if (mpTranslucentMaterial) mpTranslucentMaterial->release();
}

size_t uViewerShapes::getMeshCount() const { return mMeshes.size(); }

void uViewerShapes::draw(cDraw* context) {
    if (!context) return;
    const uint32_t kind = context->getPassKind();
    if (kind & kShadowCaster) {
        if (context->getShaderSource()) lit_mesh::drawMeshes(*context, mMeshes, lit_mesh::kShadowCasterPass);
    } else if (kind & kShadowReceiver) {
        if (context->getShaderSource())
            lit_mesh::drawMeshes(*context, regionShaded(), lit_mesh::kShadowReceiverPass, lit_mesh::kDepthTestWrite,
                                 true);
    } else if (const nDraw::Scene* scene = context->getScene();
               scene && (scene->mFlags & nDraw::Scene::kFlagDeferred)) {
        if (context->getShaderSource()) drawDeferredMaterials(*context, regionShaded());
    } else {
        // (The shapes are closed and seen through the viewer's camera: their far sides culled.)
        drawLit(context, regionShaded(), sceneHasShadows() ? kShadowedBaseLight : 1.0f, true);
    }
}

void uViewerShapes::bindDeferredLight(cDraw& d) {
    // The ambient term: the spherical harmonics of the lights that draw no volume (dimmed, so
    // that the lights' pools stand out).
    const nDraw::Scene* scene = d.getScene();
    LightSH sh{};
    bool summed = false;
    if (sScene* registry = sScene::getInstance()) {
        const float centre[4] = {0.0f, 0.0f, 0.0f, 500.0f};
        for (uint32_t i = 0; i < registry->getUnitNum(); ++i) {
            cUnit* unit = registry->getUnit(i);
            if (!unit || !unit->getDTI()->isKindOf(&uLight::DTI)) continue;
            uLight* light = static_cast<uLight*>(unit);
            if (light->getVolume() && (light->mDrawMode & uLight::kDrawPassBits)) continue;
            summed |= light->addApproximateLighting(&d, centre, &sh);
        }
    }
    for (float& c : sh.c) c *= kDeferredAmbientScale;
    lit_mesh::writeAmbientBlock(d, summed ? &sh : nullptr, kAmbient);
    d.setTextureSlot(lit_mesh::kAccumulationMap,
                     scene ? scene->getPassResult(kDeferredLightPass) : nullptr);
}

namespace {

// A white standard material; the translucent one at `alpha` blends over what lies behind it
// through the blend state `alphaBlend` (the shader data's id of it).
nDraw::Material* makeDeferredMaterial(float alpha, uint32_t alphaBlend) {
    auto* m = new nDraw::MaterialStd;
    std::vector<float> common(16, 0.0f);
    common[0] = common[1] = common[2] = 1.0f;
    common[3] = alpha;
    common[8] = common[13] = 1.0f;  // the identity texture-coordinate transform
    nDraw::Material::Entry entry{};
    entry.word = nDraw::Material::Entry::make(nDraw::Material::kEntryBlock,
                                              nDraw::Material::kCommonBlockId & 0xFFF);
    entry.id = nDraw::Material::kCommonBlockId;
    entry.offset = 0;
    entry.words = uint32_t(common.size());
    m->setParameters(&entry, 1, common.data(), uint32_t(common.size() * sizeof(float)));
    if (alpha < 1.0f) m->setBlend(alphaBlend, JxVector4{0.0f, 0.0f, 0.0f, 1.0f});
    return m;
}

}  // namespace

void uViewerShapes::drawDeferredMaterials(cDraw& d, const std::vector<lit_mesh::Mesh>& meshes) {
    cDraw::ShaderSource* shaders = d.getShaderSource();
    if (!mpOpaqueMaterial) mpOpaqueMaterial = makeDeferredMaterial(1.0f, 0);
    // The shader data's alpha blend, entry 370: source alpha over one minus it.
    if (!mpTranslucentMaterial)
        mpTranslucentMaterial = makeDeferredMaterial(kTranslucentAlpha, shaders->getObjectId(370));
    d.pushState(false);
    d.setScenePass(kPass, true);
    bindDeferredLight(d);
    d.setVertexLayoutId(0, shaders->getObjectId(lit_mesh::kLitMeshLayoutEntry));
    d.setPrimitiveType(3);
    d.setBlendStateFromSlot(lit_mesh::kOpaqueBlend);
    const uint32_t passWord = d.getPassWord();
    for (size_t i = 0; i < meshes.size(); ++i) {
        const lit_mesh::Mesh& m = meshes[i];
        const bool translucent = i == kTranslucentMesh;
        // The scene pass (its targets bound again: a further pass leaves the G-buffer's) and
        // the priority each material starts from (a translucent one's further pass leaves its
        // own reversed).
        d.setScenePass(kPass, true);
        d.setScenePassWord(kPass, passWord >> 5);
        // Below full alpha the colour pass moves to the translucent pass: depth tested there, not
        // written, so that what lies behind shows through.
        d.setAlphaFactor(translucent ? kTranslucentAlpha : 1.0f);
        d.setDepthStencilStateFromSlot(translucent ? lit_mesh::kDepthTest
                                                   : lit_mesh::kDepthTestWrite);
        d.setRasterizerStateFromSlot(m.closed && matrixMinors(m.world).det > 0.0f
                                         ? lit_mesh::kCullFarSides
                                         : lit_mesh::kCullNone);
        if (float* rows = d.newConstantBlock(lit_mesh::kWorldRows, 12))
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c) rows[r * 4 + c] = m.world.m[c][r];
        if (d.beginMaterial(translucent ? mpTranslucentMaterial : mpOpaqueMaterial) > 0) {
            d.beginDraw();
            if (void* v = d.allocVertices(uint32_t(m.vertices.size()), sizeof(lit_mesh::Vertex)))
                std::memcpy(v, m.vertices.data(), m.vertices.size() * sizeof(lit_mesh::Vertex));
            d.endDraw();
        }
        d.endMaterial();
    }
    d.setAlphaFactor(1.0f);
    d.setScenePass(kPass, true);
    d.setScenePassWord(kPass, passWord >> 5);
    d.popState(false);
}

const std::vector<lit_mesh::Mesh>& uViewerShapes::regionShaded() {
    // The shapes standing on the floor that a shadow region reaches: their colours (the albedo
    // every pass multiplies its light by) dimmed by the region's factor.
    bool any = false;
    for (size_t i = 1; i < mMeshes.size(); ++i) {
        const float f = std::min(regionFactor(mSpheres[i]), 1.0f);
        if (i >= mRegionFactors.size()) mRegionFactors.resize(mMeshes.size(), 0.0f);
        mRegionFactors[i] = f;
        any |= f > 0.0f;
    }
    if (!any) return mMeshes;
    mShaded = mMeshes;
    for (size_t i = 1; i < mShaded.size(); ++i) {
        const float keep = 1.0f - kRegionShade * mRegionFactors[i];
        if (keep == 1.0f) continue;
        for (lit_mesh::Vertex& v : mShaded[i].vertices)
            for (int c = 0; c < 3; ++c) v.c[c] *= keep;
    }
    return mShaded;
}

float uViewerShapes::regionFactor(const SceneSphere& sphere) {
    sScene* scene = sScene::getInstance();
    if (!scene) return 0.0f;
    float largest = 0.0f;
    for (uint32_t i = 0; i < scene->getUnitNum(); ++i) {
        auto* region = dynamic_cast<cSceneShadowRegion*>(scene->getUnit(i));
        if (!region) continue;
        const JxAABB b = region->getRegionBounds();
        if (sphere.x + sphere.radius < b.min.x || sphere.x - sphere.radius > b.max.x ||
            sphere.y + sphere.radius < b.min.y || sphere.y - sphere.radius > b.max.y ||
            sphere.z + sphere.radius < b.min.z || sphere.z - sphere.radius > b.max.z)
            continue;
        const float f = region->getShadowFactor(sphere);
        if (f > largest) largest = f;  // NaN never wins
    }
    return largest;
}

bool uViewerShapes::sceneHasShadows() {
    sScene* scene = sScene::getInstance();
    if (!scene) return false;
    for (uint32_t i = 0; i < scene->getUnitNum(); ++i) {
        cUnit* unit = scene->getUnit(i);
        if (unit && unit->getDTI()->isKindOf(&uShadow::DTI)) return true;
    }
    return false;
}

void uViewerShapes::drawLit(cDraw* context, const std::vector<lit_mesh::Mesh>& meshes, float lightScale,
                            bool cullFarSides) {
    if (!context || !context->getShaderSource()) return;
    cDraw& d = *context;
    d.pushState(false);
    d.setScenePass(kPass, true);
    // The scene's lights as one spherical-harmonic sum about the shapes' centre.
    LightSH sh{};
    bool summed = false;
    uLight* first = nullptr;
    if (sScene* scene = sScene::getInstance()) {
        const float centre[4] = {0.0f, 0.0f, 0.0f, 500.0f};
        for (uint32_t i = 0; i < scene->getUnitNum(); ++i) {
            cUnit* unit = scene->getUnit(i);
            if (!unit || !unit->getDTI()->isKindOf(&uLight::DTI)) continue;
            uLight* light = static_cast<uLight*>(unit);
            summed |= light->addApproximateLighting(&d, centre, &sh);
            if (!first) first = light;
        }
    }
    if (lightScale != 1.0f)
        for (float& c : sh.c) c *= lightScale;
    lit_mesh::writeAmbientBlock(d, summed ? &sh : nullptr, kAmbient);
    if (first && lightScale == 1.0f) first->apply(&d, 0, true);
    lit_mesh::drawMeshes(d, meshes, lit_mesh::kForwardPass, lit_mesh::kDepthTestWrite, cullFarSides);
    d.popState(false);
}

uViewerPicture::uViewerPicture(const char* textureName, float x, float y, float width, float height)
    : mTextureName(textureName ? textureName : ""), mRect{x, y, width, height} {
    mDrawMode = 1;
}

uViewerPicture::~uViewerPicture() {
    if (mpTexture) mpTexture->release();
}

void uViewerPicture::draw(cDraw* context) {
    if (!mpTexture && !mTextureName.empty()) {
        // The render target a scene's unit draws into: the resource system hands out the one
        // loaded under that name.
        if (sResource* resources = sResource::getInstance())
            mpTexture = resources->getResource(&rRenderTargetTexture::DTI, mTextureName.c_str(), 1);
    }
    rTexture* texture = mpTexture && mpTexture->getDTI()->isKindOf(&rTexture::DTI)
                            ? static_cast<rTexture*>(mpTexture) : nullptr;
    sPrimitive* primitives = sPrimitive::getInstance();
    if (!texture || !context || !primitives) return;
    cPrim* batch = primitives->beginPrim(*context, kPass, 0);
    if (!batch) return;
    const int16_t tw = int16_t(texture->getWidth()), th = int16_t(texture->getHeight());
    if (tw <= 0 || th <= 0) return;
    // As large as fits in the rectangle at the texture's proportions, centred in it.
    const float scale = std::min(mRect[2] / float(tw), mRect[3] / float(th));
    const float w = float(tw) * scale, h = float(th) * scale;
    const float x0 = mRect[0] + (mRect[2] - w) / 2 - 0.5f, y0 = mRect[1] + (mRect[3] - h) / 2 - 0.5f;
    const float x1 = x0 + w, y1 = y0 + h;
    const host_prim::Corner corners[4] = {{x0, y0, 0, 0}, {x0, y1, 0, th}, {x1, y0, tw, 0}, {x1, y1, tw, th}};
    host_prim::addQuad(*batch, host_prim::kOpaque, host_prim::textureHandle(*batch, texture), corners,
                       0xFFFFFFFFu, kPass << 27);
}

uViewerOcclusionShade::uViewerOcclusionShade(uAmbientOcclusionFilter* filter) : mpFilter(filter) {
    mDrawMode = 1;
}

void uViewerOcclusionShade::draw(cDraw* context) {
    if (!context || !mpFilter) return;
    cDraw& d = *context;
    const JxRect v = d.getViewport();
    const JxRect left = {v.left, v.top, v.left + (v.right - v.left) / 2, v.bottom};
    if (left.right <= left.left || left.bottom <= left.top) return;
    d.setScenePass(kPass, false);
    d.setScenePassWord(kPass, 0xFFFFu);
    mpFilter->drawShadeOver(d, left);
}

void aViewer::setStartScene(const ViewerScene* scene) { gStartScene.store(scene); }

const ViewerScene* aViewer::getStartScene() { return gStartScene.load(); }

void aViewer::setInputScript(const InputScript& script) { gStartScript = script; }

void aViewer::setOverlayShown(bool shown) { gOverlayShown.store(shown); }
void aViewer::setRegionShown(bool shown) { gRegionShown.store(shown); }

JxRect aViewer::regionRect() {
    const int32_t mainWidth = cabinetHighResolution ? 1280 : 640;
    return JxRect{mainWidth, 0, mainWidth + 640, 360};
}

namespace {
// The viewers that have started and not yet gone (game thread).
std::vector<aViewer*> gStartedViewers;
}  // namespace

aViewer::~aViewer() {
    closeRegion();
    std::erase(gStartedViewers, this);
}

void aViewer::forgetDeletedUnits(sUnit&, cUnit* const* gone, uint32_t count) {
    for (aViewer* viewer : gStartedViewers) viewer->forget(gone, count);
}

void aViewer::forget(cUnit* const* gone, uint32_t count) {
    auto isGone = [&](const cUnit* unit) { return unit && std::binary_search(gone, gone + count, unit); };
    // A unit that came alone from its document is loaded again at the next update: a burst
    // that has run its course starts over, as the scene's other effects keep going. One that
    // ended within kReloadAfter updates of coming (its data does not keep it going) is not, or
    // it would be read again every few frames.
    for (size_t i = mSceneUnits.size(); i-- > 0;) {
        if (!isGone(mSceneUnits[i])) continue;
        const SceneDocument& d = mSceneDocuments[i];
        if (d.path && mUpdates - d.since >= kReloadAfter) mReloads.push_back(d.path);
        mSceneUnits.erase(mSceneUnits.begin() + std::ptrdiff_t(i));
        mSceneDocuments.erase(mSceneDocuments.begin() + std::ptrdiff_t(i));
    }
    auto drop = [&](auto*& unit) {
        if (isGone(unit)) unit = nullptr;
    };
    drop(mpCamera);
    drop(mpMotionCamera);
    drop(mpLight);
    drop(mpMovie);
    drop(mpEmitter);
    drop(mpSnow);
    if (!mpMotionCamera) mMotionCameraOn = false;
}

void aViewer::closeRegion() {
    if (!mpRegion) return;
    if (sRender* render = sRender::getInstance(); render && render->getMirrorRegion() == mpRegion)
        render->setMirrorRegion(nullptr);
    mpRegion->release();
    mpRegion = nullptr;
}

const char* aViewer::getSceneName() const { return mpScene ? mpScene->name : kDefaultScene.name; }

void aViewer::start() {
    static const bool hooked = sUnit::addDeleteHook(&aViewer::forgetDeletedUnits);
    (void)hooked;
    if (std::find(gStartedViewers.begin(), gStartedViewers.end(), this) == gStartedViewers.end())
        gStartedViewers.push_back(this);
    sUnit* units = sUnit::getInstance();
    mpCamera = addOrDelete(units, kCameraLine, new uFreeCamera);
    mpMotionCamera = nullptr;
    mMotionCameraOn = false;
    mpLight = addOrDelete(units, kLightLine, new uHemiSphereLight);
    mpScene = getStartScene();
    const ViewerScene& scene = mpScene ? *mpScene : kDefaultScene;
    if (scene.shapes) addOrDelete(units, kShapesLine, new uViewerShapes);
    if (mpCamera && scene.eye != scene.target) {
        mpCamera->mCameraPos = {scene.eye[0], scene.eye[1], scene.eye[2], 0.0f};
        mpCamera->mTargetPos = {scene.target[0], scene.target[1], scene.target[2], 0.0f};
    }
    if (mpCamera) mControl.start(mpCamera->mCameraPos, mpCamera->mTargetPos);
    mScript = gStartScript;
    mScriptNext = 0;
    mPaused = mStep = false;
    mOverlay = gOverlayShown.load();
    if (sRender* render = sRender::getInstance(); render && gRegionShown.load() && !mpRegion) {
        mpRegion = new nDraw::ExternalRegion(regionRect(), false);
        render->setMirrorRegion(mpRegion);
    }
    mSceneUnits.clear();
    mSceneDocuments.clear();
    mReloads.clear();
    // The documents' units in order, each with the document it alone came from; a unit set's
    // units in its place (without one: a set is not loaded again for one of its units).
    std::vector<std::pair<cUnit*, const char*>> loaded;
    // The ambient occlusion draws into the primary scene's ambient mask, which the render
    // system's scene attribute leaves out by default: a split scene asks for it.
    if (sRender* render = sRender::getInstance(); render && scene.occlusionSplit) {
        JxPropertyList list;
        render->registerProperties(&list);
        if (JxProperty* p = list.findPropertyByName("SceneAttribute"))
            p->setU32(p->getU32() | nDraw::Scene::kFlagAmbientMask);
    }
    // A deferred scene: the G-buffer and light-accumulation targets, the accumulation in plain
    // 8-bit colour (cleared to black, the sum of the lights' linear light); and the translucent
    // G-buffer and accumulation at full size (translucent mode 2), which the translucent shape's
    // colour pass reads pixel for pixel.
    if (sRender* render = sRender::getInstance(); render && scene.deferred) {
        render->setSceneValue(&render->mSceneAttribute, render->mSceneAttribute |
                                                            nDraw::Scene::kFlagDeferred |
                                                            nDraw::Scene::kFlagTranslucent);
        render->setSceneValue(&render->mDeferredLightingHDR, 0);
        render->setSceneValue(&render->mDeferredLightingTransparentType, 2);
    }
    for (const char* path : scene.documents) {
        if (!path) break;
        cUnit* unit = loadScene(path);
        if (!unit) continue;
        if (unit->getDTI()->isKindOf(&uViewerUnitSet::DTI)) {
            for (cUnit* member : static_cast<uViewerUnitSet*>(unit)->takeUnits()) loaded.push_back({member, nullptr});
            delete unit;
            continue;
        }
        loaded.push_back({unit, path});
    }
    for (const auto& [unit, path] : loaded) adopt(unit, path);
    // The pictures: side by side across the lower half.
    size_t pictureCount = 0;
    while (pictureCount < scene.pictures.size() && scene.pictures[pictureCount]) ++pictureCount;
    const float rowWidth = float(pictureCount) * kPictureBoxW + float(pictureCount ? pictureCount - 1 : 0) * kPictureGap;
    for (size_t i = 0; i < pictureCount; ++i) {
        const float x = (kScreenW - rowWidth) / 2 + float(i) * (kPictureBoxW + kPictureGap);
        const float y = kScreenH / 2 + (kScreenH / 2 - kPictureBoxH) / 2;
        addOrDelete(units, kEffectLine, new uViewerPicture(scene.pictures[i], x, y, kPictureBoxW, kPictureBoxH));
    }
    // The status line over everything.
    addOrDelete(units, kStatusLine, new uViewerStatus(this));
    mEmitCountdown = 0;
    if (sCamera* cameras = sCamera::getInstance()) {
        // All viewports off and emptied but 0, both colours to their defaults.
        cameras->clearAll();
        cameras->bindCamera(0, mpCamera);
        cameras->mBGColor = kClearColour;
    }
}

void aViewer::adopt(cUnit* unit, const char* document) {
    sUnit* units = sUnit::getInstance();
    const bool movie = unit->getDTI()->isKindOf(&uMovie::DTI);
    unit = addOrDelete(units, movie ? kMovieLine : kEffectLine, unit);
    if (!unit) return;
    mSceneUnits.push_back(unit);
    mSceneDocuments.push_back({document, mUpdates});
    if (movie && !mpMovie) mpMovie = static_cast<uMovie*>(unit);
    // On the frame clock the viewer steps the movie's player itself, so that every run
    // shows the same pictures at the same frames.
    if (movie && sArenaMain::hasFrameClock()) static_cast<uMovie*>(unit)->setThreadedPlayer(false);
    if (!mpEmitter && unit->getDTI()->isKindOf(&uEffectEmitter::DTI)) mpEmitter = static_cast<uEffectEmitter*>(unit);
    if (!mpSnow && unit->getDTI()->isKindOf(&uCameraEffect::DTI)) mpSnow = static_cast<uCameraEffect*>(unit);
    // A split scene shows its occlusion on the picture's left half.
    if (mpScene && mpScene->occlusionSplit && unit->getDTI()->isKindOf(&uAmbientOcclusionFilter::DTI))
        addOrDelete(units, kEffectLine, new uViewerOcclusionShade(static_cast<uAmbientOcclusionFilter*>(unit)));
}

cUnit* aViewer::loadScene(const char* path) {
    const sResource* resources = sResource::getInstance();
    if (!resources) return nullptr;
    const char* sceneName = getSceneName();
    const std::string native = std::string(resources->getNativePath()) + "\\" + path;
    JxFile file(native.c_str(), JxFile::kModeRead);
    if (!file.isReadable()) {
        std::fprintf(stderr, "viewer: scene \"%s\": the document \"%s\" is missing; left out\n", sceneName, path);
        return nullptr;
    }
    JxFileStream stream(&file);
    JxXmlSerializer serializer;
    // Only units: a document naming any other class is refused by the loader.
    JxObject* root = serializer.loadXml(&stream, path, nullptr, 0, false, &cUnit::DTI);
    if (root && !root->getDTI()->isKindOf(&cUnit::DTI)) {
        delete root;
        root = nullptr;
    }
    if (!root)
        std::fprintf(stderr, "viewer: scene \"%s\": the document \"%s\" does not load as a unit; left out\n",
                     sceneName, path);
    return static_cast<cUnit*>(root);
}

void aViewer::applyCameraItem(const InputEvent& e) {
    switch (e.camera) {
    case InputEvent::kOrbit: mControl.orbit(e.values[0], e.values[1]); break;
    case InputEvent::kPan: mControl.pan(e.values[0], e.values[1]); break;
    case InputEvent::kDolly: mControl.dolly(e.values[0]); break;
    case InputEvent::kReset: mControl.reset(); break;
    case InputEvent::kPause: mPaused = !mPaused; break;
    case InputEvent::kStep: mStep = true; break;
    case InputEvent::kOverlay: mOverlay = !mOverlay; break;
    }
}

void aViewer::setMotionCameraOn(bool on) {
    if (on && !mpMotionCamera) {
        sResource* resources = sResource::getInstance();
        cResource* list =
            resources ? resources->getResource(&rMotionList::DTI, kCameraMotionPath, 1) : nullptr;
        if (list && list->isLoaded() && list->isGood()) {
            auto* camera = new uMotionCamera;
            camera->setCameraList(list);
            camera->mRepeat = true;
            mpMotionCamera = addOrDelete(sUnit::getInstance(), kCameraLine, camera);
        }
        // The camera holds its own reference.
        if (list) list->release();
        if (!mpMotionCamera) {
            std::fprintf(stderr,
                         "viewer: the camera motions \"%s\" do not load; the orbit camera stays\n",
                         kCameraMotionPath);
            return;
        }
    }
    if (on) {
        mpMotionCamera->mCut = 0;
        mpMotionCamera->mFrame = 0.0f;
    }
    mMotionCameraOn = on;
    if (sCamera* cameras = sCamera::getInstance())
        cameras->bindCamera(
            0, on ? static_cast<uCamera*>(mpMotionCamera) : static_cast<uCamera*>(mpCamera));
}

void aViewer::readKeyboardAndMouse() {
    if (const sKeyboard* keys = sKeyboard::getInstance()) {
        const auto held = [&](uint8_t code) { return keys->mOn.test(code) ? 1.0f : 0.0f; };
        if (keys->mTrg.test(kKeyMotionCamera)) setMotionCameraOn(!mMotionCameraOn);
        if (keys->mTrg.test(kKeyReset)) mControl.reset();
        if (keys->mTrg.test(kKeyPause)) mPaused = !mPaused;
        if (keys->mTrg.test(kKeyStep)) mStep = true;
        if (keys->mTrg.test(kKeyOverlay)) mOverlay = !mOverlay;
        const float yaw = held(kKeyRight) - held(kKeyLeft), pitch = held(kKeyUp) - held(kKeyDown);
        if (yaw != 0.0f || pitch != 0.0f) mControl.orbit(yaw * kKeyOrbitDegrees, pitch * kKeyOrbitDegrees);
        const float dolly = held(kKeyDollyIn) - held(kKeyDollyOut);
        if (dolly != 0.0f) mControl.dolly(dolly * kKeyDollyFraction);
        const float right = held(kKeyPanRight) - held(kKeyPanLeft), up = held(kKeyPanUp) - held(kKeyPanDown);
        const float step = kKeyPanFraction * mControl.getDistance();
        if (right != 0.0f || up != 0.0f) mControl.pan(right * step, up * step);
    }
    if (const sMouse* mouse = sMouse::getInstance()) {
        const sMouse::State& m = mouse->mState;
        const float dx = float(m.dx), dy = float(m.dy);
        if ((m.mOn & 1) && (dx != 0.0f || dy != 0.0f)) mControl.orbit(-dx * kDragOrbitDegrees, dy * kDragOrbitDegrees);
        if ((m.mOn & 2) && (dx != 0.0f || dy != 0.0f)) {
            const float step = kDragPanFraction * mControl.getDistance();
            mControl.pan(-dx * step, dy * step);
        }
        if (m.wheel != 0) mControl.dolly(std::clamp(float(m.wheel) / 120.0f * kWheelDollyFraction, -0.5f, 0.5f));
    }
}

void aViewer::setClockRunning(bool running) {
    sUnit* units = sUnit::getInstance();
    if (!units) return;
    for (uint32_t line = 0; line < units->getLineCount(); ++line)
        if (line != kCameraLine)
            if (sUnit::MoveLine* l = units->getLine(line)) l->setPause(!running);
}

void aViewer::update() {
    // The frame being made, as the script counts frames.
    const sMain* main = sMain::getInstance();
    const uint64_t frame = main && main->getDTI()->isKindOf(&sArenaMain::DTI)
                               ? static_cast<const sArenaMain*>(main)->getFrameCount() + 1 : 0;
    mStep = false;
    mScript.forFrame(mScriptNext, frame, [&](const InputEvent& e) {
        if (e.kind == InputEvent::kCamera) applyCameraItem(e);
    });
    readKeyboardAndMouse();
    if (mpCamera) mControl.apply(*mpCamera);
    const bool running = !mPaused || mStep;
    setClockRunning(running);
    if (!running) return;
    ++mUpdates;
    // (In the scene's order: the list was filled from the scene's end.)
    std::vector<const char*> reloads;
    reloads.swap(mReloads);
    for (auto it = reloads.rbegin(); it != reloads.rend(); ++it)
        if (cUnit* unit = loadScene(*it)) adopt(unit, *it);
    // The scene's units take part in their view's draw whatever their data's draw mode
    // (effects set theirs from their data, where they may leave it 0 for a caller that draws them).
    // Filter units keep theirs: a filter draws by default, and a document that sets 0 runs the
    // filter's moves (its work textures) without its passes.
    for (cUnit* unit : mSceneUnits) {
        if (!unit->getDTI()->isKindOf(&uFilter::DTI)) unit->mDrawMode |= 1;
        // Screen-space effects over the finished scene, in the pass of the pictures (the layer
        // their data gives is the game's, whose own passes the viewer does not draw).
        if (unit->getDTI()->isKindOf(&uEffect2D::DTI)) {
            auto* effect = static_cast<uEffect2D*>(unit);
            if (effect->isSetUp() && !effect->isRenderTargetMode()) effect->mScenePass = uViewerPicture::kPass;
        }
    }
    if (mpMovie) {
        if (sArenaMain::hasFrameClock())
            for (uint32_t i = 0; i < kPlayerStepsPerFrame; ++i) mpMovie->stepPlayer();
        const uint32_t status = mpMovie->getStatus();
        if (status == uMovie::kReady || status == uMovie::kStopped) mpMovie->play();
    }
    if (mpEmitter) {
        if (mEmitCountdown == 0) {
            mpEmitter->mEmitFlag = true;
            mEmitCountdown = kEmitInterval;
        }
        --mEmitCountdown;
    }
}

void aViewer::releaseShaderArchive() {
    cArea::releaseShaderArchive();
    closeRegion();
    if (sUnit* units = sUnit::getInstance()) units->killAll();
    mpCamera = nullptr;
    mpMotionCamera = nullptr;
    mMotionCameraOn = false;
    mpLight = nullptr;
    mpMovie = nullptr;
    mpEmitter = nullptr;
    mpSnow = nullptr;
    mSceneUnits.clear();
    mSceneDocuments.clear();
    mReloads.clear();
}
