// Shadow maps on the software graphics device against OpenGL on the processor (llvmpipe
// through OSMesa, one thread): a caster pass of a floor and a field of boxes into a 1024 x 1024
// depth map, then a receiver pass at 1280 x 720 that lights the scene and compares each pixel's
// light depth with the map (the device's bilinear four-texel compare; GL's depth-compare texture
// with linear filtering, the same 2 x 2 compare). Target: the device within twice OSMesa's time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"
#include "engine/framework/unit_system.h"
#include "engine/render/lit_mesh.h"
#include "engine/render/render_scene.h"
#include "engine/scene/shadow/shadow_filter.h"
#include "engine/scene/shadow/uniform_shadow.h"
#include "os/gpu/gpu_raster.h"
#include "tools/datagen/default_data_engine.h"

#if JX_HAVE_OSMESA
// Must come before the first GL header: glext.h declares glCreateShader and the other newer entry
// points as functions only when this is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/osmesa.h>
#include <GL/gl.h>
#include <GL/glext.h>
#endif

namespace {

constexpr uint32_t kW = 1280, kH = 720, kMap = 1024;
constexpr int kBoxes = 6;  // per side: 36 boxes

// The scene's boxes: centre and half size (the floor first).
struct Box {
    // Centre and half extent along x, y, z, so a face lies at c ± h. The floor's top is -10 + 10 =
    // 0.
    float c[3], h[3];
};
// The one source of geometry for both benchmarks, so a change here alters both sides alike. It
// yields 37 entries, the floor and 36 boxes. A box's centre height equals its half height, so each
// stands on y = 0: (i + j) % 3 = 2 gives centre 60, half 60, top 120. Centres run from -450 to 450
// in steps of 180, so the outermost faces at 480 stay within the floor's 600.
std::vector<Box> sceneBoxes() {
    std::vector<Box> boxes = {{{0, -10, 0}, {600, 10, 600}}};
    for (int i = 0; i < kBoxes; ++i)
        for (int j = 0; j < kBoxes; ++j)
            boxes.push_back({{-450.0f + 180.0f * float(i), 40.0f + 10.0f * float((i + j) % 3), -450.0f + 180.0f * float(j)},
                             {30, 40.0f + 10.0f * float((i + j) % 3), 30}});
    return boxes;
}

// Connects the unit system to the frame's draw context. beginUnitDraw stores the context and
// getThreadContext hands that same one back whatever index it is given, so this suits drawing from
// one thread only.
class BenchBackend : public sUnit::DrawBackend {
public:
    sUnit::DrawFilter getFilter(cDraw* context) override { return shadow_filter::drawFilterOf(context); }
    void beginUnitDraw(cDraw* context, uint32_t) override { mpContext = context; }
    cDraw* getThreadContext(uint32_t) override { return mpContext; }
    void endUnitDraw(cDraw*, uint32_t) override {}
    cDraw* mpContext = nullptr;
};

// The same meshes serve as caster and receiver; the context's pass kind decides which material
// pass draws them. The mode bits set in the constructor must cover both kinds that draw tests for.
class BenchScene : public cUnit {
public:
    BenchScene() {
        mDrawMode = 1 | uShadow::kCasterBit0 | uShadow::kReceiverBit0;
        setDrawView(1);
        const float grey[4] = {0.8f, 0.8f, 0.8f, 1.0f};
        for (const Box& b : sceneBoxes())
            meshes.push_back(lit_mesh::box({b.c[0], b.c[1], b.c[2], 0}, {b.h[0], b.h[1], b.h[2], 0}, grey));
    }
    void draw(cDraw* context) override {
        cDraw& d = *context;
        // The caster bit is tested first and wins if both are set; with neither set nothing is
        // drawn.
        const uint32_t kind = d.getPassKind();
        if (kind & uShadow::kCasterBit0) lit_mesh::drawMeshes(d, meshes, lit_mesh::kShadowCasterPass);
        else if (kind & uShadow::kReceiverBit0) lit_mesh::drawMeshes(d, meshes, lit_mesh::kShadowReceiverPass);
    }
    std::vector<lit_mesh::Mesh> meshes;
};

// Direction towards the light, length about 1.0025, so each use normalises it first.
const JxVector3 kLight = {0.35f, 0.85f, 0.4f, 0.0f};

void BM_DeviceShadowPasses(benchmark::State& state) {
    datagen::test::DefaultDataEngine engine;
    std::string error;
    // A failed start returns before the backend and the row split are changed, so there is nothing
    // to restore.
    if (!engine.startScreen(kW, kH, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    BenchBackend backend;
    // The backend is a local object registered by pointer, so it is unregistered below before it
    // goes out of scope.
    sUnit::setDrawBackend(&backend);
    // One thread, as the peer draws: no rows handed to the device's second rasteriser.
    const bool split = gpu::raster::setSplitRows(false);
    {
        auto units = std::make_unique<sUnit>();
        auto* scene = new BenchScene;
        auto* shadow = new uUniformShadow;
        units->addUnit(0, scene);
        units->addUnit(0, shadow);
        shadow->mLightDir = vecNormalize(kLight);
        // The GL side repeats this light volume by hand: width 1400 = 2 x 700, eye distance 1500,
        // far plane 4500 = 1500 + 3000. Change both together or the two maps cover different
        // ground.
        shadow->mShadowViewSize = {700, 700, 0, 0};
        shadow->mShadowViewDistance = 3000;
        shadow->mBackforwardViewDistance = 1500;
        shadow->setMapSize(kMap);
        shadow->mPCFType = 1;
        // Equals the 0.0005 subtracted in the GL receiver shader; both are in 0..1 light depth.
        shadow->mShadowDepthBias = 0.0005f;
        JxMatrix44 view, projection;
        setLookAtRH(view, {0, 700, 900, 0}, {0, 0, 0, 0}, {0, 1, 0, 0});
        setPerspectiveFovRH(projection, 10.0f, 5000.0f, 0.9f, float(kW) / float(kH));
        // Runs once, outside the timed loop, so the figures cover drawing and not unit updates.
        units->update();
        uint32_t turn = 0;
        auto frame = [&] {
            // The sun turns a little every frame, as a day's light does: map and receivers change.
            const float a = 0.002f * float(turn++ % 200);
            // a climbs from 0 to 0.398 over 200 frames, then drops back to 0. The offset changes
            // the vector's length, hence the normalising on each frame.
            shadow->mLightDir = vecNormalize({kLight.x + a, kLight.y, kLight.z - a, 0.0f});
            engine.frame([&](cDraw& d) {
                d.beginScene(engine.render().getPrimaryScene(), 1, "Shadows");
                d.setViewNumber(0);
                d.setScenePass(11, true);
                d.setCamera(view, projection, JxRect{0, 0, int32_t(kW), int32_t(kH)}, 1100.0f);
                const float clear[4] = {0.1f, 0.1f, 0.12f, 1.0f};
                d.clear(31, clear, 1.0f, 0);
                units->drawUnits(&d);
                d.endScene();
            });
        };
        frame();  // programs resolved, targets made
        for (auto _ : state) frame();
        state.SetLabel("caster pass 1024^2 + receiver pass 1280x720");
    }
    // By here the inner block has destroyed the units, while backend and engine were still alive.
    // The split setting is process-wide, so the earlier value goes back for benchmarks that run
    // later.
    gpu::raster::setSplitRows(split);
    sUnit::setDrawBackend(nullptr);
    engine.stop();
}
BENCHMARK(BM_DeviceShadowPasses)->Unit(benchmark::kMillisecond)->UseRealTime();

#if JX_HAVE_OSMESA

GLuint compile(GLenum kind, const char* source) {
    const GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    return s;
}

GLuint program(const char* vs, const char* fs) {
    const GLuint p = glCreateProgram();
    glAttachShader(p, compile(GL_VERTEX_SHADER, vs));
    glAttachShader(p, compile(GL_FRAGMENT_SHADER, fs));
    // Locations take effect at link time, so they are bound before it. Fixing them as 0 and 1 lets
    // one vertex array serve both programs; the caster has no normal input, and binding an unused
    // name is harmless.
    glBindAttribLocation(p, 0, "position");
    glBindAttribLocation(p, 1, "normal");
    glLinkProgram(p);
    return p;
}

// Triangles (position, normal) of the boxes.
std::vector<float> boxTriangles() {
    std::vector<float> v;
    for (const Box& b : sceneBoxes())
        for (int axis = 0; axis < 3; ++axis)
            for (int side = -1; side <= 1; side += 2) {
                float n[3] = {0, 0, 0};
                n[axis] = float(side);
                // u and w are the two axes spanning the face, in cyclic order. For the floor's
                // top, axis = 1 gives u = 2 and w = 0; corner k = 1 is then z = 600, x = -600, y =
                // 0.
                const int u = (axis + 1) % 3, w = (axis + 2) % 3;
                float corners[4][3];
                for (int k = 0; k < 4; ++k) {
                    corners[k][axis] = b.c[axis] + float(side) * b.h[axis];
                    corners[k][u] = b.c[u] + ((k & 1) ? 1.0f : -1.0f) * b.h[u];
                    corners[k][w] = b.c[w] + ((k & 2) ? 1.0f : -1.0f) * b.h[w];
                }
                // Two triangles sharing the edge 1-2. Seen from outside, the order is
                // counter-clockwise for side 1 and clockwise for side -1, which works because face
                // culling stays off; enabling it would drop half the faces.
                for (int k : {0, 1, 2, 1, 3, 2})
                    for (int q = 0; q < 6; ++q) v.push_back(q < 3 ? corners[k][q] : n[q - 3]);
            }
    return v;
}

void BM_OSMesaShadowPasses(benchmark::State& state) {
    // Set before the context exists, because llvmpipe reads it while starting up; 0 makes it
    // rasterise on the calling thread.
    setenv("LP_NUM_THREADS", "0", 1);
    const int attributes[] = {OSMESA_FORMAT, OSMESA_RGBA, OSMESA_DEPTH_BITS, 24, OSMESA_PROFILE, OSMESA_CORE_PROFILE,
                              OSMESA_CONTEXT_MAJOR_VERSION, 3, OSMESA_CONTEXT_MINOR_VERSION, 3, 0};
    OSMesaContext context = OSMesaCreateContextAttribs(attributes, nullptr);
    if (!context) {
        state.SkipWithError("no OSMesa core context");
        return;
    }
    // OSMesa draws framebuffer 0 straight into this memory, so it must stay allocated while the
    // context renders, and the pixel count below can read it directly.
    std::vector<uint8_t> buffer(size_t(kW) * kH * 4);
    if (!OSMesaMakeCurrent(context, buffer.data(), GL_UNSIGNED_BYTE, kW, kH)) {
        state.SkipWithError("OSMesaMakeCurrent failed");
        OSMesaDestroyContext(context);
        return;
    }
    const std::vector<float> triangles = boxTriangles();
    GLuint vao = 0, vbo = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(triangles.size() * sizeof(float)), triangles.data(), GL_STATIC_DRAW);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, nullptr);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(12));
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    // Six floats a vertex: 37 boxes x 6 faces x 6 vertices = 1332.
    const GLsizei count = GLsizei(triangles.size() / 6);
    // The depth map with its compare mode.
    GLuint map = 0, fbo = 0;
    glGenTextures(1, &map);
    glBindTexture(GL_TEXTURE_2D, map);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, kMap, kMap, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    // The texture has one level, and the default minifying filter expects mipmaps, which would
    // leave it incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, map, 0);
    // The framebuffer has only a depth attachment. These settings belong to the bound framebuffer,
    // so they are made while fbo is bound and leave framebuffer 0 as it was.
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const GLuint caster = program(
        "#version 330\nuniform mat4 lightMatrix; in vec3 position;\n"
        "void main() { gl_Position = lightMatrix * vec4(position, 1.0); }\n",
        "#version 330\nvoid main() {}\n");
    const GLuint receiver = program(
        "#version 330\nuniform mat4 viewMatrix; uniform mat4 lightMatrix; in vec3 position; in vec3 normal;\n"
        "out vec4 lightPos; out vec3 n;\n"
        "void main() { gl_Position = viewMatrix * vec4(position, 1.0); lightPos = lightMatrix * vec4(position, 1.0);"
        " n = normal; }\n",
        "#version 330\nuniform sampler2DShadow map; uniform vec3 towards; in vec4 lightPos; in vec3 n;\n"
        "out vec4 colour;\n"
        "void main() { vec3 p = lightPos.xyz / lightPos.w * 0.5 + 0.5; p.z -= 0.0005;"
        " float lit = texture(map, p); colour = vec4(vec3(0.8 * 0.5 * max(dot(normalize(n), towards), 0.0) * lit),"
        " 1.0); }\n");
    // Column-major matrices for GL from the engine's row-vector ones (the same numbers).
    JxMatrix44 view, projection, lightView, lightProjection;
    setLookAtRH(view, {0, 700, 900, 0}, {0, 0, 0, 0}, {0, 1, 0, 0});
    setPerspectiveFovRH(projection, 10.0f, 5000.0f, 0.9f, float(kW) / float(kH));
    const JxVector3 L = vecNormalize(kLight);
    setLookAtRH(lightView, vecScale(L, 1500.0f), {0, 0, 0, 0}, {0, 0, 1, 0});
    setOrthoRH(lightProjection, 1400.0f, 1400.0f, 0.0f, 4500.0f);
    // The engine's depth runs 0..1; GL's clip depth -1..1: z' = 2z - w.
    JxMatrix44 toGL = JxMatrix44::identity();
    // Vectors are rows, so the -w term sits in row 3, column 2. The world origin has light depth
    // 1500 / 4500 = 0.333, becomes -0.333 here, and the shader's * 0.5 + 0.5 brings back 0.333.
    toGL.m[2][2] = 2.0f;
    toGL.m[3][2] = -1.0f;
    const JxMatrix44 cameraMatrix = multiply(multiply(view, projection), toGL);
    const JxMatrix44 lightMatrix = multiply(multiply(lightView, lightProjection), toGL);
    const float towards[3] = {L.x, L.y, L.z};
    auto frame = [&] {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, kMap, kMap);
        // Needed for the caster pass too: with the depth test off GL writes no depth, and the map
        // would stay at its cleared value.
        glEnable(GL_DEPTH_TEST);
        glClear(GL_DEPTH_BUFFER_BIT);
        glUseProgram(caster);
        glUniformMatrix4fv(glGetUniformLocation(caster, "lightMatrix"), 1, GL_FALSE, &lightMatrix.m[0][0]);
        glDrawArrays(GL_TRIANGLES, 0, count);
        // Leaving fbo before the map is sampled avoids reading a texture that is also the render
        // target. The viewport is not framebuffer state, so it is set again for each pass.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, kW, kH);
        glClearColor(0.1f, 0.1f, 0.12f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glUseProgram(receiver);
        glUniformMatrix4fv(glGetUniformLocation(receiver, "viewMatrix"), 1, GL_FALSE, &cameraMatrix.m[0][0]);
        glUniformMatrix4fv(glGetUniformLocation(receiver, "lightMatrix"), 1, GL_FALSE, &lightMatrix.m[0][0]);
        glUniform3fv(glGetUniformLocation(receiver, "towards"), 1, towards);
        glUniform1i(glGetUniformLocation(receiver, "map"), 0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, map);
        glDrawArrays(GL_TRIANGLES, 0, count);
        // Waits for the rendering to end, so its cost falls inside the measured frame and the
        // buffer holds the finished picture.
        glFinish();
    };
    // An untimed frame takes the first-use costs, such as llvmpipe generating code for the
    // shaders.
    frame();
    for (auto _ : state) frame();
    // A shadowed pixel exists: the picture is not blank.
    uint32_t dark = 0, lit = 0;
    for (size_t i = 0; i < buffer.size(); i += 4) {
        dark += buffer[i] > 0 && buffer[i] < 40;
        // The brightest possible value is 0.8 x 0.5 x 255 = 102. An unshadowed upward face has a
        // dot product of about 0.848 and lands near 86, so it passes 80; side faces stay below.
        lit += buffer[i] > 80;
    }
    state.counters["lit_pixels"] = double(lit);
    state.counters["dark_pixels"] = double(dark);
    state.SetLabel("OSMesa llvmpipe, one thread");
    // The GL objects belong to this unshared context and go with it.
    OSMesaDestroyContext(context);
}
BENCHMARK(BM_OSMesaShadowPasses)->Unit(benchmark::kMillisecond)->UseRealTime();

#endif

}  // namespace

BENCHMARK_MAIN();
