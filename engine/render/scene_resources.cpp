// The scene system's shared resources: system textures, the approximate-lighting texture and its
// slots, the unit meshes, the per-frame defaults and the texture-quality options.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/jx_math.h"
#include "engine/core/jx_random.h"
#include "engine/core/property_list.h"
#include "engine/framework/app.h"
#include "engine/framework/resource_system.h"
#include "engine/framework/unit_system.h"
#include "engine/render/buffer.h"
#include "engine/render/camera_system.h"
#include "engine/render/input_layout.h"
#include "engine/render/render_system.h"
#include "engine/render/scene_system.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_keys.h"
#include "engine/render/shader_system.h"
#include "engine/render/texture.h"
#include "engine/render/texture_resource.h"

namespace {

constexpr const char* kTexturePaths[4] = {
    "system\\texture\\sysfont_AM_NOMIP",
    "system\\texture\\DefaultCube_CM",
    "system\\texture\\compare_BM_NOMIP",
    "system\\texture\\detail_sysfont_AM_NOMIP",
};
constexpr uint32_t kFormatFloat4 = 1;
constexpr uint32_t kFormatTwo16 = 12;
constexpr uint32_t kLightingRowBytes = sScene::kLightingWidth * 16;

const sApp::Choice kDetailChoices[] = {{"HIGHEST", 0}, {"HIGH", 1},   {"MEDIUM", 2},
                                       {"LOW", 3},     {"LOWEST", 4}, {nullptr, 0}};
const sApp::Choice kMipLimitChoices[] = {{"1", 0},  {"2", 1},  {"4", 2},    {"8", 3},
                                         {"16", 4}, {"32", 5}, {nullptr, 0}};

// The loader's questions go to the scene system while one exists.
uint32_t sceneTextureDetail(const char* path) {
    sScene* scene = sScene::getInstance();
    return scene ? scene->getTextureDetail(path) : 0;
}
uint32_t sceneTextureMipLimit(const char* path) {
    sScene* scene = sScene::getInstance();
    return scene ? scene->getTextureMipLimit(path) : 1;
}
constexpr rTexture::DetailSource kSceneDetailSource{sceneTextureDetail, sceneTextureMipLimit};

uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

uint32_t byteOf(float v) {
    return uint32_t(std::clamp(v, 0.0f, 255.0f));
}

// --- meshes ---------------------------------------------------------------------------------

struct MeshVertex {
    JxVector3 position;
    float u, v;
};
using Triangles = std::vector<MeshVertex>;

// The layout the meshes are written in: elements by semantic name.
struct MeshElement {
    const char* name;
    uint32_t word;
};
// The last argument is the byte offset: 12 bytes for three floats, 16 for four, 8 for two, so the
// elements sit at 0, 12, 24, 40 and 48 and end at 64, which is kMeshStride.
constexpr MeshElement kMeshLayout[] = {
    {"Position", nDraw::makeVertexElementWord(1, 3, 0, 0)},
    {"Normal", nDraw::makeVertexElementWord(1, 3, 0, 12)},
    {"Tangent", nDraw::makeVertexElementWord(1, 4, 0, 24)},
    {"TexCoord", nDraw::makeVertexElementWord(1, 2, 0, 40)},
    {"Color", nDraw::makeVertexElementWord(1, 4, 0, 48)},
};
constexpr uint32_t kMeshStride = 64;

// Vectors shorter than float epsilon come back unchanged instead of being divided by almost 0. The
// cone's centre at the origin and tangents at the poles depend on this.
JxVector3 normalised(const JxVector3& v) {
    const float length = vecLength(v);
    return length >= 1.1920929e-7f ? vecScale(v, 1.0f / length) : v;
}

JxVector3 midpoint(const JxVector3& a, const JxVector3& b) {
    return vecScale(vecAdd(a, b), 0.5f);
}

// Writes one vertex into the 64 bytes at out. The normal is the direction from the origin to the
// position, which is exact for the unit sphere; box, cone and quad get the same treatment, so
// their normals do not follow their flat faces.
void encodeVertex(uint8_t* out, const MeshVertex& v) {
    const JxVector3 normal = normalised(v.position);
    const JxVector3 up = {0.0f, 1.0f, 0.0f, 0.0f};
    const JxVector3 tangent = normalised(vecCross(up, normal));
    const float g = 0.5f * std::max(0.0f, normal.y);
    for (const MeshElement& e : kMeshLayout) {
        float in[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        const std::string_view name = e.name;
        if (name == "Position") {
            in[0] = v.position.x, in[1] = v.position.y, in[2] = v.position.z, in[3] = 0.0f;
        } else if (name == "Normal") {
            in[0] = normal.x, in[1] = normal.y, in[2] = normal.z, in[3] = 0.0f;
        } else if (name == "Tangent") {
            in[0] = tangent.x, in[1] = tangent.y, in[2] = tangent.z, in[3] = 1.0f;
        } else if (name == "TexCoord" || name.substr(0, 3) == "UV_") {
            in[0] = v.u, in[1] = v.v;
        } else if (name == "Color") {
            in[0] = in[1] = in[2] = g;
        }
        nDraw::encodeVertexElement(out, e.word, in);
    }
}

// Splits each triangle into four at its edge midpoints (renormalised onto the unit sphere when
// asked), `levels` times.
Triangles subdivide(Triangles tris, uint32_t levels, bool sphere) {
    // Each pass multiplies the count by four. Texture coordinates are reset to 0 on the way, so
    // callers fill them in afterwards.
    for (uint32_t l = 0; l < levels; ++l) {
        Triangles next;
        next.reserve(tris.size() * 4);
        for (size_t t = 0; t + 2 < tris.size(); t += 3) {
            const JxVector3 a = tris[t].position, b = tris[t + 1].position,
                            c = tris[t + 2].position;
            JxVector3 ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
            if (sphere) ab = normalised(ab), bc = normalised(bc), ca = normalised(ca);
            for (const JxVector3& p : {a, ab, ca, ab, b, bc, ca, bc, c, ab, bc, ca})
                next.push_back({p, 0.0f, 0.0f});
        }
        tris.swap(next);
    }
    return tris;
}

Triangles bipyramid() {
    const JxVector3 square[4] = {{1, 1, 0, 0}, {-1, 1, 0, 0}, {-1, -1, 0, 0}, {1, -1, 0, 0}};
    const JxVector3 top = {0, 0, 1, 0}, bottom = {0, 0, -1, 0};
    Triangles tris;
    // Each edge of the square gives one triangle to the top and one, with the edge reversed so
    // that it also faces outward, to the bottom: 8 triangles in total. The modulo closes the ring
    // from corner 3 to corner 0.
    for (uint32_t i = 0; i < 4; ++i) {
        const JxVector3 a = normalised(square[i]), b = normalised(square[(i + 1) % 4]);
        for (const JxVector3& p : {a, b, top, b, a, bottom}) tris.push_back({p, 0.0f, 0.0f});
    }
    return tris;
}

Triangles sphereMesh(uint32_t levels) {
    Triangles tris = subdivide(bipyramid(), levels, true);
    for (size_t t = 0; t + 2 < tris.size(); t += 3) {
        for (size_t k = t; k < t + 3; ++k) {
            const JxVector3& p = tris[k].position;
            // The factor is 1 / (2 pi): the angle around the y axis runs from -pi to pi and u from
            // 0 to 1, with 0.5 at +x.
            tris[k].u = std::atan2(p.z, p.x) * 0.15915494f + 0.5f;
            // y 1 gives v 0 and y -1 gives v 1. The clamp matters because rounding can leave y a
            // hair above 1, where asin returns NaN.
            tris[k].v = 0.5f - std::asin(std::clamp(p.y, -1.0f, 1.0f)) * 0.31830987f;
        }
        // A triangle across the seam gets its small u values moved past 1.
        const float hi = std::max({tris[t].u, tris[t + 1].u, tris[t + 2].u});
        // With u values 0.95, 0.98 and 0.02 the last becomes 1.02, so interpolation crosses the
        // seam instead of running back over the whole texture. Vertices are not shared between
        // triangles, so the neighbour keeps its own 0.02.
        for (size_t k = t; k < t + 3; ++k)
            if (hi - tris[k].u > 0.5f) tris[k].u += 1.0f;
    }
    return tris;
}

Triangles boxMesh() {
    static constexpr float kCorner[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                            {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    static constexpr uint8_t kFaces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7},
                                              {0, 1, 5}, {0, 5, 4}, {3, 6, 2}, {3, 7, 6},
                                              {0, 4, 7}, {0, 7, 3}, {1, 2, 6}, {1, 6, 5}};
    Triangles tris;
    for (const auto& f : kFaces)
        for (uint8_t c : f)
            tris.push_back({{kCorner[c][0], kCorner[c][1], kCorner[c][2], 0.0f}, 0.0f, 0.0f});
    tris = subdivide(std::move(tris), 4, false);
    for (MeshVertex& v : tris) {
        // A flat projection along z: corner (-1, 1) maps to (0, 0) and (1, -1) to (1, 1), and on
        // the faces of constant x the u value does not change.
        v.u = (v.position.x + 1.0f) * 0.5f;
        v.v = 1.0f - (v.position.y + 1.0f) * 0.5f;
    }
    return tris;
}

// Sides (rim edge to the apex) and base (rim edge to the centre); each level splits every
// triangle at the renormalised midpoint of its rim edge (its first two corners).
Triangles coneMesh(uint32_t levels) {
    const JxVector3 square[4] = {{1, 1, 0, 0}, {-1, 1, 0, 0}, {-1, -1, 0, 0}, {1, -1, 0, 0}};
    const JxVector3 apex = {0, 0, 1, 0}, centre = {0, 0, 0, 0};
    Triangles tris;
    for (uint32_t i = 0; i < 4; ++i) {
        const JxVector3 a = normalised(square[i]), b = normalised(square[(i + 1) % 4]);
        for (const JxVector3& p : {a, b, apex, b, a, centre}) tris.push_back({p, 0.0f, 0.0f});
    }
    for (uint32_t l = 0; l < levels; ++l) {
        Triangles next;
        for (size_t t = 0; t + 2 < tris.size(); t += 3) {
            const JxVector3 a = tris[t].position, b = tris[t + 1].position,
                            c = tris[t + 2].position;
            const JxVector3 m = normalised(midpoint(a, b));
            // Both halves again begin with their rim edge, which the next level relies on. Two
            // levels make 8 triangles into 32.
            for (const JxVector3& p : {a, m, c, m, b, c}) next.push_back({p, 0.0f, 0.0f});
        }
        tris.swap(next);
    }
    return tris;
}

nDraw::VertexBuffer* makeMesh(const Triangles& vertices, uint32_t* count) {
    std::vector<uint8_t> bytes(vertices.size() * kMeshStride);
    for (size_t i = 0; i < vertices.size(); ++i)
        encodeVertex(bytes.data() + i * kMeshStride, vertices[i]);
    *count = uint32_t(vertices.size());
    return new nDraw::VertexBuffer(uint32_t(bytes.size()), nDraw::Buffer::kUsageManaged,
                                   bytes.data());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Set-up and release

void sScene::createResources() {
    // Options, texture infos and the loader hooks are set up even without a device; textures and
    // meshes need one. The detail source is registered before createSystemTextures, so it is
    // already in place for the loads made there.
    registerOptions();
    collectTextureInfos();
    rTexture::setDetailSource(&kSceneDetailSource);
    cDraw::setSystemTextures(this);
    const sRender* render = sRender::getInstance();
    if (!render || !render->getDevice()) return;
    createSystemTextures();
    for (nDraw::Texture*& t : mpLightingTextures)
        t = nDraw::Texture::init2D(kLightingWidth, kLightingRows, 1, 1, kFormatFloat4,
                                   nDraw::Buffer::kUsageDynamic, 0, nullptr, nullptr);
    createMeshes();
}

void sScene::releaseResources() {
    if (cDraw::getSystemTextures() == this) cDraw::setSystemTextures(nullptr);
    rTexture::setDetailSource(nullptr);
    // A frame left open is closed here, so the map is matched by an unmap before the texture is
    // released.
    if (mpMappedData && mpLightingTextures[0]) mpLightingTextures[0]->unmap(0);
    mpMappedData = nullptr;
    mpPrevMappedData = nullptr;
    for (nDraw::Texture*& t : mpLightingTextures) {
        if (t) t->release();
        t = nullptr;
    }
    for (nDraw::VertexBuffer*& m : mpMeshes) {
        if (m) m->release();
        m = nullptr;
    }
    for (nDraw::Texture*& t : mpSystemTextures) {
        if (t) t->release();
        t = nullptr;
    }
    // loadSystemTexture took a separate reference on the texture of a resource, so the resource
    // has to be given back as well as the entry in mpSystemTextures.
    for (rTexture*& r : mpTextureResources) {
        if (r) r->release();
        r = nullptr;
    }
    setTestTexture(nullptr);
}

void sScene::registerOptions() {
    sApp* app = sApp::getInstance();
    if (!app) return;
    JxProperty detail{}, mipLimit{};
    detail.initVariable(this, kJxPropU32, "TextureDetail", &mTextureDetail, 0, 0);
    mipLimit.initVariable(this, kJxPropU32, "TextureMipLimite", &mTextureMipLimit, 0, 0);
    app->registerOption(sApp::kSectionGraphics, detail, kDetailChoices, nullptr, nullptr, 1);
    app->registerOption(sApp::kSectionGraphics, mipLimit, kMipLimitChoices, nullptr, nullptr, 1);
}

void sScene::collectTextureInfos() {
    mTextureInfoNum = 0;
    const sShader2* shaders = sShader2::getInstance();
    const ShaderFileView* view = shaders ? shaders->getFileView() : nullptr;
    if (!view || !view->isValid()) return;
    const uint32_t count = view->getEntryCount();
    // Entry 0 is skipped, and entries beyond kMaxTextureInfos are dropped. mIndex keeps the
    // entry's number in the file, since skipped entries make it differ from the list position.
    for (uint32_t i = 1; i < count && mTextureInfoNum < kMaxTextureInfos; ++i) {
        if (view->getKind(i) != shader_keys::kKindOption) continue;
        const char* name = view->getName(i);
        if (!name || !*name) continue;
        TextureInfo& info = mTextureInfos[mTextureInfoNum++];
        info.mEnable = true;
        info.mName = name;
        info.mIndex = i;
    }
}

// On success the caller holds two references: the resource through *resource and the texture
// returned.
nDraw::Texture* sScene::loadSystemTexture(const char* path, rTexture** resource) {
    sResource* resources = sResource::getInstance();
    cResource* r =
        resources ? resources->getResource(&rTexture::DTI, path, sResource::kLoadNow) : nullptr;
    if (!r || !r->getDTI()->isKindOf(&rTexture::DTI)) {
        if (r) r->release();
        return nullptr;
    }
    *resource = static_cast<rTexture*>(r);
    nDraw::Texture* texture = (*resource)->getTexture();
    if (texture && !texture->tryAddRef()) texture = nullptr;
    return texture;
}

void sScene::createSystemTextures() {
    constexpr SystemTexture kLoaded[3] = {kTexFont, kTexDefaultCube, kTexCompare};
    for (uint32_t i = 0; i < 3; ++i) {
        mpSystemTextures[kLoaded[i]] = loadSystemTexture(kTexturePaths[i], &mpTextureResources[i]);
        // One missing file ends the set-up: the generated textures below are not made, and what
        // was loaded before stays until releaseResources.
        if (!mpSystemTextures[kLoaded[i]]) return;
    }
    auto make = [](uint32_t size, uint32_t faces, uint32_t format,
                   const std::vector<uint32_t>& texels) {
        return nDraw::Texture::init2D(size, size, 1, faces, format, nDraw::Buffer::kUsageManaged,
                                      faces == 6 ? nDraw::Texture::kMiscCube : 0, nullptr,
                                      texels.data());
    };

    std::vector<uint32_t> sphere(256 * 256);
    for (uint32_t r = 0; r < 256; ++r) {
        for (uint32_t c = 0; c < 256; ++c) {
            const float x = float(r) / 255.0f * 4.0f - 2.0f, y = float(c) / 255.0f * 4.0f - 2.0f;
            const float q = x * x + y * y;
            // Outside the disc of radius 2 the root has no value: it is taken as 0.
            const float s = std::sqrt(std::max(0.0f, 1.0f - q / 4.0f));
            // The vector (x * s, y * s, 1 - q / 2) has length 1 inside the disc. Its parts are
            // mapped from -1..1 to 0..255, y into red and x into green. Near the centre that gives
            // about (127, 127, 255); at the rim blue reaches 0 and byteOf holds it there.
            sphere[r * 256 + c] = argb(255, byteOf((y * s * 0.5f + 0.5f) * 255.0f),
                                       byteOf((x * s * 0.5f + 0.5f) * 255.0f),
                                       byteOf(((1.0f - q / 2.0f) * 0.5f + 0.5f) * 255.0f));
        }
    }
    mpSystemTextures[kTexSphereMap] = make(256, 1, nDraw::kFormatA8R8G8B8, sphere);
    mpSystemTextures[kTexAxisCube] =
        make(1, 6, nDraw::kFormatA8R8G8B8,
             {0x00ff0000, 0x00ff0000, 0x0000ff00, 0x0000ff00, 0x000000ff, 0x000000ff});
    // The low half holds f % 3 in thirds, the high half f / 3 in halves of the 16-bit range. Face
    // 4 gives 1 and 1, so 21845 and 32767, or 0x7fff5555.
    std::vector<uint32_t> faceCode(6);
    for (uint32_t f = 0; f < 6; ++f)
        faceCode[f] = uint32_t(float(f % 3) * 0.33333334f * 65535.0f) |
                      (uint32_t(float(f / 3) * 0.5f * 65535.0f) << 16);
    mpSystemTextures[kTexFaceCodeCube] = make(1, 6, kFormatTwo16, faceCode);
    // Column in the low half and row in the high half, stretched so that 0 gives 0 and 63 gives
    // 65535.
    std::vector<uint32_t> faceCoord(6 * 64 * 64);
    for (uint32_t f = 0; f < 6; ++f)
        for (uint32_t r = 0; r < 64; ++r)
            for (uint32_t c = 0; c < 64; ++c)
                faceCoord[(f * 64 + r) * 64 + c] = (c * 65535 / 63) | ((r * 65535 / 63) << 16);
    mpSystemTextures[kTexFaceCoordCube] = make(64, 6, kFormatTwo16, faceCoord);
    mpSystemTextures[kTexWhite] = make(1, 1, nDraw::kFormatA8R8G8B8, {0xffffffff});
    mpSystemTextures[kTexGrey] = make(1, 1, nDraw::kFormatA8R8G8B8, {0xff808080});
    mpSystemTextures[kTexClear] = make(1, 1, nDraw::kFormatA8R8G8B8, {0});
    JxRandom random(12345);
    std::vector<uint32_t> noise(32 * 32);
    for (uint32_t& t : noise) {
        const uint32_t b = (random.next() >> 8) & 0xff;
        t = argb(b, b, b, b);
    }
    mpSystemTextures[kTexNoise] = make(32, 1, nDraw::kFormatA8R8G8B8, noise);
    static constexpr uint8_t kDither[16] = {0, 12, 3, 15, 8, 4, 11, 7, 2, 14, 1, 13, 10, 6, 9, 5};
    std::vector<uint32_t> dither(16);
    for (uint32_t i = 0; i < 16; ++i) {
        // A table value k becomes the middle of its sixteenth of the byte range: 0 gives 8, 15
        // gives 248.
        const uint32_t v = 16u * kDither[i] + 8u;
        dither[i] = argb(v, v, v, v);
    }
    mpSystemTextures[kTexDither] = make(4, 1, nDraw::kFormatA8R8G8B8, dither);
    mpSystemTextures[kTexDetailFont] = loadSystemTexture(kTexturePaths[3], &mpTextureResources[3]);
}

void sScene::createMeshes() {
    // The position in this list is the mesh index. The last shape is a quad of four corners in
    // strip order, unlike the triangle lists before it.
    const Triangles shapes[kMeshCount] = {
        sphereMesh(3),
        sphereMesh(2),
        boxMesh(),
        coneMesh(2),
        {{{-1, 1, 0, 0}, 0, 0},
         {{-1, -1, 0, 0}, 0, 1},
         {{1, 1, 0, 0}, 1, 0},
         {{1, -1, 0, 0}, 1, 1}},
    };
    for (uint32_t m = 0; m < kMeshCount; ++m) mpMeshes[m] = makeMesh(shapes[m], &mMeshVertices[m]);
}

nDraw::Texture* sScene::getSystemTexture(uint32_t index) {
    return index < kSystemTextureCount ? mpSystemTextures[index] : nullptr;
}

void sScene::setTestTexture(rTexture* texture) {
    if (texture == mpTestTexture) return;
    if (texture) texture->addRef();
    if (mpTestTexture) mpTestTexture->release();
    mpTestTexture = texture;
}

uint32_t sScene::getTextureDetail(const char*) {
    return mTextureDetail;
}

uint32_t sScene::getTextureMipLimit(const char*) {
    return mTextureMipLimit;
}

// ---------------------------------------------------------------------------------------------
// Frame defaults

void sScene::beginFrameDraw(cDraw* context) {
    if (!context) return;
    // A block of 16 floats: 0 to 3 the parameter, 4 to 6 the direction, 7 the type, 8 to 11 and 12
    // to 15 the two colours. If no block can be had, this step is skipped and the rest goes on.
    if (float* block = context->newConstantBlock(kSlotTest, 16)) {
        std::memcpy(block, &mTestParam, 16);
        block[4] = mTestDirection.x;
        block[5] = mTestDirection.y;
        block[6] = mTestDirection.z;
        block[7] = mTestType;
        std::memcpy(block + 8, &mTestColor, 16);
        std::memcpy(block + 12, &mDummyColor, 16);
    }
    context->setTextureSlot(kSlotTestTexture,
                            mpTestTexture ? mpTestTexture->getTexture() : nullptr);
    if (float* block = context->newConstantBlock(kSlotFrameFlags, 4)) {
        // Copied as bits, because 0xffffffff read as a float is a NaN and not a number to assign.
        const uint32_t all = 0xffffffffu;
        std::memcpy(block, &all, 4);
    }
    context->setTextureSlot(kSlotAmbientCube, mpSystemTextures[kTexDefaultCube]);
    const sRender* render = sRender::getInstance();
    context->setSlotDefault(kSlotOutputCode,
                            render && render->isSrgbMode() ? kSlotOutputCodeSrgb : kSlotOutputCode);
}

// ---------------------------------------------------------------------------------------------
// Approximate lighting

void sScene::clearWrittenSlots() {
    cSystemLock guard(*this);
    std::memset(mWrittenMask, 0, sizeof(mWrittenMask));
}

// Opens the frame for lockLightingSlot: rotates the three textures, clears the written marks and
// maps the rows in use. While a mapping is open a further call returns at once, so
// endApproximateLighting has to come before the next frame's call.
void sScene::beginApproximateLighting() {
    if (mpMappedData) return;
    const sCamera* camera = sCamera::getInstance();
    const bool paused = sUnit::isMainPaused() || (camera && camera->mPause);
    nDraw::Texture** t = mpLightingTextures;
    if (paused) {
        // From current A, previous B and spare C, a pause gives C, B, A: the previous texture
        // stays the same throughout the pause.
        std::swap(t[0], t[2]);
    } else {
        // The same three become C, A, B here: the texture of the last frame turns into the
        // previous one.
        nDraw::Texture* current = t[0];
        t[0] = t[2];
        t[2] = t[1];
        t[1] = current;
    }
    uint32_t rows = 0;
    {
        cSystemLock guard(*this);
        for (uint32_t r = kLightingRows; r-- > 0;)
            if (mSlotBitmap[r]) {
                rows = r + 1;
                break;
            }
        std::memset(mWrittenMask, 0, sizeof(mWrittenMask));
    }
    if (rows && t[0]) {
        const gpu::Box region{0, 0, int32_t(kLightingWidth), int32_t(rows), 0, 1};
        const nDraw::MappedSubresource mapped = t[0]->map(0, 3, &region);
        // A pitch shorter than a full row would make the row copies in endApproximateLighting read
        // past the mapping, so such a mapping is closed and treated as a failure.
        if (mapped.pData && mapped.RowPitch >= kLightingRowBytes) {
            mpMappedData = static_cast<uint8_t*>(mapped.pData);
            mRowPitch = mapped.RowPitch;
            mMappedRows = rows;
            return;
        }
        if (mapped.pData) t[0]->unmap(0);
    }
    // Nothing is mapped this frame. The previous data is dropped as well, so
    // applyApproximateLighting binds no data blocks and the frame after does not take old rows for
    // the last frame's.
    mpMappedData = nullptr;
    mpPrevMappedData = nullptr;
    mPrevRows = 0;
    mRowPitch = 0;
    mMappedRows = 0;
}

void sScene::endApproximateLighting() {
    if (!mpMappedData) return;
    // What this frame wrote stays readable for the next frame's previous-data blocks.
    if (!mpPrevRows) mpPrevRows.reset(new uint8_t[size_t(kLightingRows) * kLightingRowBytes]());
    // Copied row by row because the mapping's pitch can be larger than kLightingRowBytes, and
    // before the unmap, which ends access through mpMappedData.
    for (uint32_t r = 0; r < mMappedRows; ++r)
        std::memcpy(mpPrevRows.get() + size_t(r) * kLightingRowBytes,
                    mpMappedData + size_t(r) * mRowPitch, kLightingRowBytes);
    if (mpLightingTextures[0]) mpLightingTextures[0]->unmap(0);
    mpPrevMappedData = mpPrevRows.get();
    mPrevRowPitch = kLightingRowBytes;
    mPrevRows = mMappedRows;
    mpMappedData = nullptr;
    mRowPitch = 0;
    mMappedRows = 0;
}

// Layout of a handle: row in bits 0 to 11, first slot in 12 to 23, count from 24 up. 0x02003005 is
// two slots from slot 3 of row 5. The outputs are meant for use when true is returned.
bool sScene::decodeSlots(uint32_t handle, uint32_t* row, uint32_t* first, uint32_t* count) {
    if (handle == kNoSlot) return false;
    *row = handle & 0xfff;
    *first = (handle >> 12) & 0xfff;
    *count = handle >> 24;
    return *row < kLightingRows && *count >= 1 && *first + *count <= kLightingSlotsPerRow;
}

// Rounds entries up to whole slots and takes the first gap that is wide enough, row by row. For
// two slots bits is 3; in a row with bitmap 0b0101, shifts 0 to 2 collide and shift 3 is free.
// Zero entries, or more than a row holds, give kNoSlot.
uint32_t sScene::allocLightingSlots(uint32_t entries) {
    if (entries == 0) return kNoSlot;
    const uint32_t c = (entries + kLightingEntriesPerSlot - 1) / kLightingEntriesPerSlot;
    if (c > kLightingSlotsPerRow) return kNoSlot;
    const uint32_t bits = (1u << c) - 1;
    cSystemLock guard(*this);
    for (uint32_t row = 0; row < kLightingRows; ++row) {
        if (mSlotBitmap[row] == kRowFull) continue;
        for (uint32_t d = 0; d + c <= kLightingSlotsPerRow; ++d) {
            if (mSlotBitmap[row] & (bits << d)) continue;
            mSlotBitmap[row] |= bits << d;
            return (c << 24) | (d << 12) | row;
        }
    }
    return kNoSlot;
}

// Invalid handles, kNoSlot among them, are ignored. Free a handle once: afterwards its bits may
// belong to a new allocation.
void sScene::freeLightingSlots(uint32_t handle) {
    uint32_t row = 0, d = 0, c = 0;
    if (!decodeSlots(handle, &row, &d, &c)) return;
    cSystemLock guard(*this);
    mSlotBitmap[row] &= ~(((1u << c) - 1) << d);
}

// Hands out the slot's memory to the first caller; later ones get null until the marks are
// cleared. The pointer is good until endApproximateLighting. One mark, at the first slot, stands
// for the whole allocation.
float* sScene::lockLightingSlot(uint32_t handle) {
    uint32_t row = 0, d = 0, c = 0;
    if (!decodeSlots(handle, &row, &d, &c) || !mpMappedData) return nullptr;
    // A row allocated after the texture was mapped lies outside the mapping.
    if (row >= mMappedRows) return nullptr;
    cSystemLock guard(*this);
    if (mWrittenMask[row] & (1u << d)) return nullptr;
    mWrittenMask[row] |= 1u << d;
    return reinterpret_cast<float*>(mpMappedData + size_t(row) * mRowPitch +
                                    size_t(d) * kLightingSlotBytes);
}

void sScene::bindLightingSlotData(cDraw* context, uint32_t slot, const uint8_t* data,
                                  uint32_t slots) {
    const uint32_t bytes = slots * kLightingSlotBytes;
    float* block = context->newConstantBlock(slot, bytes / 4);
    if (!block) return;
    std::memcpy(block, data, bytes);
    // The register count of the block in the low 4 bits of its object word.
    const cDraw::ObjectSlot s = context->getObjectSlot(slot);
    // The size is rounded up to units of 16 texels and replaces the low bits; the rest of the
    // object word is kept.
    context->setObjectSlot(slot, (s.object & ~15u) | ((slots * kLightingTexelsPerSlot + 15) / 16),
                           s.value);
}

void sScene::applyApproximateLighting(cDraw* context, uint32_t handle) {
    if (!context) return;
    context->setTextureSlot(kSlotLightingCurrent, mpLightingTextures[0]);
    context->setTextureSlot(kSlotLightingPrevious, mpLightingTextures[1]);
    uint32_t row = 0, d = 0, c = 0;
    const bool valid = decodeSlots(handle, &row, &d, &c);
    if (float* block = context->newConstantBlock(kSlotLightingCoords, 4)) {
        block[0] = 3.0f / 1024.0f;
        // 0.0029296875 is the 3 / 1024 of block[0], so a slot is 12 such steps wide: slot 2 starts
        // at 0.0703125.
        block[1] = valid ? float(d) * 12.0f * 0.0029296875f : 0.0f;
        block[2] = valid ? float(row) / 16.0f : 0.0f;
    }
    // Longer allocations get no data blocks, just the textures and coordinates.
    if (!valid || c > 6) return;
    const size_t offset = size_t(d) * kLightingSlotBytes;
    if (mpMappedData && row < mMappedRows) {
        const uint8_t* data = mpMappedData + size_t(row) * mRowPitch + offset;
        bindLightingSlotData(context, kSlotLightingData, data, c);
        bindLightingSlotData(context, kSlotLightingData2, data, c);
    }
    // The previous frame may have mapped fewer rows than this one.
    if (mpPrevMappedData && row < mPrevRows)
        bindLightingSlotData(context, kSlotLightingPrevData,
                             mpPrevMappedData + size_t(row) * mPrevRowPitch + offset, c);
}
