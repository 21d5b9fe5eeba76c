// The camera of a draw context: the camera and frustum constant blocks, frustum culling and the
// projection of points to the screen.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/core/matrix44.h"
#include "engine/render/draw_context.h"

namespace {

constexpr uint32_t kCameraFloats = sizeof(cDraw::CameraBlock) / 4;
constexpr uint32_t kCullFlip = 1u << 8;
constexpr float kMinW = 1.1920929e-7f;  // 2^-23
constexpr float kMinNormal = 1.1920929e-7f;

struct Point4 {
    float x, y, z, w;
};

Point4 transform(float x, float y, float z, float w, const JxMatrix44& m) {
    const float(&a)[4][4] = m.m;
    return {x * a[0][0] + y * a[1][0] + z * a[2][0] + w * a[3][0],
            x * a[0][1] + y * a[1][1] + z * a[2][1] + w * a[3][1],
            x * a[0][2] + y * a[1][2] + z * a[2][2] + w * a[3][2],
            x * a[0][3] + y * a[1][3] + z * a[2][3] + w * a[3][3]};
}

// The plane through a, b and c with its normal turned towards `inside`.
void planeThrough(const Point4& a, const Point4& b, const Point4& c, const Point4& inside,
                  float* plane) {
    const float ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    const float vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    float nx = uy * vz - uz * vy;
    float ny = uz * vx - ux * vz;
    float nz = ux * vy - uy * vx;
    const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
    // Three points on one line give a normal of about zero length; leaving it undivided avoids a
    // division by zero.
    if (length >= kMinNormal) {
        nx /= length;
        ny /= length;
        nz /= length;
    }
    float d = -(nx * a.x + ny * a.y + nz * a.z);
    // Flipping all four values keeps the same plane but makes its inner side positive, so callers
    // need not care about the winding of a, b and c.
    if (nx * inside.x + ny * inside.y + nz * inside.z + d < 0.0f) {
        nx = -nx;
        ny = -ny;
        nz = -nz;
        d = -d;
    }
    plane[0] = nx;
    plane[1] = ny;
    plane[2] = nz;
    plane[3] = d;
}

// Six planes through the corners of the clip volume (x, y in -1..1, z in 0..1) taken back
// through the inverse view x projection.
void writeFrustum(const JxMatrix44& invViewProj, float* planes) {
    Point4 corner[8];
    Point4 centre{0, 0, 0, 0};
    for (uint32_t i = 0; i < 8; ++i) {
        const float x = (i & 1) ? 1.0f : -1.0f;
        const float y = (i & 2) ? 1.0f : -1.0f;
        const float z = (i & 4) ? 1.0f : 0.0f;
        Point4 p = transform(x, y, z, 1.0f, invViewProj);
        if (p.w > 0.0f) p = {p.x / p.w, p.y / p.w, p.z / p.w, 1.0f};
        corner[i] = p;
        centre.x += p.x / 8;
        centre.y += p.y / 8;
        centre.z += p.z / 8;
    }
    // Corner triples by index bits (x = 1, y = 2, z = 4): near, far, left, right, bottom, top.
    static constexpr uint8_t kTriples[6][3] = {{0, 1, 2}, {4, 5, 6}, {0, 2, 4},
                                               {1, 3, 5}, {0, 1, 4}, {2, 3, 6}};
    // The order of the triples fixes the bit of each plane in the cull masks and results: near
    // 0x01, far 0x02, left 0x04, right 0x08, bottom 0x10, top 0x20.
    for (uint32_t p = 0; p < 6; ++p)
        planeThrough(corner[kTriples[p][0]], corner[kTriples[p][1]], corner[kTriples[p][2]],
                     centre, planes + 4 * p);
}

// The plane's value at the centre and the half size of the box along its normal.
template <class Distance>
int32_t cullPlanes(const float* planes, uint32_t mask, Distance distance) {
    // Without a frustum the result is 0, which reads as crossing, so nothing gets culled.
    // Otherwise -1 means outside a tested plane, and set bits name the planes that were skipped or
    // have the whole box on their inner side; 0x3F is fully inside.
    if (!planes) return 0;
    int32_t result = int32_t(mask);
    for (uint32_t i = 0; i < 6; ++i) {
        if (mask & (1u << i)) continue;
        float e = 0.0f, r = 0.0f;
        distance(planes + 4 * i, &e, &r);
        // Both tests are strict, so a box touching a plane counts as crossing it. For the plane x
        // <= 1 and a box from x = 1 to 2, e is -0.5 and r is 0.5: the sum 0 keeps the box and the
        // difference -1 leaves the bit clear.
        if (e + r < 0.0f) return -1;
        if (e - r > 0.0f) result |= int32_t(1u << i);
    }
    return result;
}

}  // namespace

void cDraw::setCamera(const JxMatrix44& view, const JxMatrix44& proj, const JxRect& viewport,
                      float distance) {
    const JxMatrix44 viewProj = multiply(view, proj);
    const JxMatrix44 camera = inverse(view);
    const JxMatrix44 invProj = inverse(proj);
    const JxMatrix44 invViewProj = inverse(viewProj);

    setViewport(viewport.left, viewport.top, viewport.right, viewport.bottom);

    // Recovers near and far from a right-handed projection with depth 0 to 1, where [2][2] is far
    // / (near - far) and [3][2] is near times that. For near 1 and far 101 both are -1.01, so near
    // is 1, the denominator 0.01 and far 1.01 / 0.01 = 101.
    const float p22 = proj.m[2][2];
    const float nearValue = p22 != 0.0f ? proj.m[3][2] / p22 : 0.0f;
    const float farDenominator = -p22 - 1.0f;
    const float farValue = farDenominator != 0.0f ? -(p22 * nearValue) / farDenominator : 0.0f;
    // Far is held at 1 or more, so logFar is at least log2(2) = 1 and its reciprocal below stays
    // finite.
    const float logFar = std::log2((farValue > 1.0f ? farValue : 1.0f) + 1.0f);

    uint32_t& renderState = mState.core[kRenderStateWord];
    // A right-handed projection has a negative [2][2] and sets the flip bit. The state is marked
    // only on a change, so repeated cameras of one handedness do not mark it again.
    const uint32_t flipped = p22 < 0.0f ? (renderState | kCullFlip) : (renderState & ~kCullFlip);
    if (flipped != renderState) {
        renderState = flipped;
        markRenderState();
    }

    // Either block can fail to allocate when frame memory runs out; the getters then return null
    // or 0 and culling lets everything through.
    if (float* frustum = newConstantBlock(kSlotFrustum, kFrustumBlockFloats))
        writeFrustum(invViewProj, frustum);

    if (float* block = newConstantBlock(kSlotCamera, kCameraFloats)) {
        CameraBlock c;
        std::memcpy(&c, block, sizeof c);  // keeps the default data of the unnamed floats
        c.viewProj = viewProj;
        // The camera matrix is the inverse view, so row 3 is the eye in world space. The camera
        // looks along its own negative z axis, hence the negated row 2 below.
        c.eye[0] = camera.m[3][0];
        c.eye[1] = camera.m[3][1];
        c.eye[2] = camera.m[3][2];
        c.nearClip = nearValue;
        c.viewDirection[0] = -camera.m[2][0];
        c.viewDirection[1] = -camera.m[2][1];
        c.viewDirection[2] = -camera.m[2][2];
        c.viewDistance = distance;
        c.logFar = logFar;
        c.invLogFar = 1.0f / logFar;
        c.view = view;
        c.camera = camera;
        c.proj = proj;
        c.invProj = invProj;
        c.invViewProj = invViewProj;
        std::memcpy(block, &c, sizeof c);
    }
    for (uint32_t i = 0; i < 3; ++i)
        mState.core[kEyePosition + i] = std::bit_cast<uint32_t>(camera.m[3][i]);
}

// --- getters ------------------------------------------------------------------------------------

const cDraw::CameraBlock* cDraw::getCameraBlock() const {
    return reinterpret_cast<const CameraBlock*>(getConstantBlock(kSlotCamera));
}

const float* cDraw::getFrustumBlock() const { return getConstantBlock(kSlotFrustum); }

const JxMatrix44* cDraw::getViewProjMatrix() const {
    const CameraBlock* c = getCameraBlock();
    return c ? &c->viewProj : nullptr;
}
const float* cDraw::getEyePosition() const {
    const CameraBlock* c = getCameraBlock();
    return c ? c->eye : nullptr;
}
float cDraw::getNearClip() const {
    const CameraBlock* c = getCameraBlock();
    return c ? c->nearClip : 0.0f;
}
const float* cDraw::getViewDirection() const {
    const CameraBlock* c = getCameraBlock();
    return c ? c->viewDirection : nullptr;
}
float cDraw::getViewDistance() const {
    const CameraBlock* c = getCameraBlock();
    return c ? c->viewDistance : 0.0f;
}
const JxMatrix44* cDraw::getViewMatrix() const {
    const CameraBlock* c = getCameraBlock();
    return c ? &c->view : nullptr;
}
const JxMatrix44* cDraw::getCameraMatrix() const {
    const CameraBlock* c = getCameraBlock();
    return c ? &c->camera : nullptr;
}
const JxMatrix44* cDraw::getProjMatrix() const {
    const CameraBlock* c = getCameraBlock();
    return c ? &c->proj : nullptr;
}
const JxMatrix44* cDraw::getInvProjMatrix() const {
    const CameraBlock* c = getCameraBlock();
    return c ? &c->invProj : nullptr;
}
const JxMatrix44* cDraw::getInvViewProjMatrix() const {
    const CameraBlock* c = getCameraBlock();
    return c ? &c->invViewProj : nullptr;
}

// --- culling ------------------------------------------------------------------------------------

int32_t cDraw::cullSphere(const JxVector3& centre, float radius) const {
    return cullSphereMasked(centre, radius, 0);
}

// Planes named in mask are skipped and their bits start out set in the result. The result for an
// enclosing volume can therefore be the mask for what it contains, since a plane with the whole
// parent on its inner side cannot cut a child. A result of -1 must not be passed on, as it would
// skip all six planes.
int32_t cDraw::cullSphereMasked(const JxVector3& c, float radius, uint32_t mask) const {
    const float* planes = getFrustumBlock();
    if (!planes) return 0;
    int32_t result = int32_t(mask & 0x3F);
    for (uint32_t i = 0; i < 6; ++i) {
        if (mask & (1u << i)) continue;
        const float* p = planes + 4 * i;
        const float e = p[0] * c.x + p[1] * c.y + p[2] * c.z + p[3];
        // Touching from outside is kept. Against the near plane z >= 0, a centre at z = -0.5 with
        // radius 0.5 gives e = -0.5, which is not below -0.5, so the sphere stays with bit 0
        // clear.
        if (e < -radius) return -1;
        if (e >= radius) result |= int32_t(1u << i);
    }
    return result;
}

int32_t cDraw::cullBox(const JxVector3& min, const JxVector3& max) const {
    return cullBoxMasked(min, max, 0);
}

int32_t cDraw::cullBoxMasked(const JxVector3& min, const JxVector3& max, uint32_t mask) const {
    const float mx = (min.x + max.x) * 0.5f, my = (min.y + max.y) * 0.5f,
                mz = (min.z + max.z) * 0.5f;
    // Half sizes, which need min <= max. Weighted by the absolute components of a plane normal,
    // they add up to the reach of the box along it.
    const float hx = max.x - mx, hy = max.y - my, hz = max.z - mz;
    return cullPlanes(getFrustumBlock(), mask & 0x3F, [&](const float* p, float* e, float* r) {
        *e = p[0] * mx + p[1] * my + p[2] * mz + p[3];
        *r = std::fabs(p[0]) * hx + std::fabs(p[1]) * hy + std::fabs(p[2]) * hz;
    });
}

int32_t cDraw::cullOrientedBox(const JxMatrix44& matrix, const JxVector3& extents) const {
    return cullOrientedBoxMasked(matrix, extents, 0);
}

int32_t cDraw::cullOrientedBoxMasked(const JxMatrix44& matrix, const JxVector3& extents,
                                     uint32_t mask) const {
    // Rows 0 to 2 are the box axes, whose scale counts towards its size, and row 3 is its centre.
    // Turned 45 degrees about z with extents of 0.5, a box centred at x = 1.8 reaches 0.707 along
    // x; against the plane x <= 1, e is -0.8 and e + r = -0.093 culls it.
    const float(&m)[4][4] = matrix.m;
    const float ext[3] = {extents.x, extents.y, extents.z};
    return cullPlanes(getFrustumBlock(), mask & 0x3F, [&](const float* p, float* e, float* r) {
        // The plane in the box's frame: its value at the box's origin and along each axis.
        const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        const float scale = length >= kMinNormal ? 1.0f / length : 1.0f;
        float radius = 0.0f;
        for (uint32_t k = 0; k < 3; ++k)
            radius += std::fabs(p[0] * m[k][0] + p[1] * m[k][1] + p[2] * m[k][2]) * ext[k];
        *e = (p[0] * m[3][0] + p[1] * m[3][1] + p[2] * m[3][2] + p[3]) * scale;
        *r = radius * scale;
    });
}

JxVector4* cDraw::worldToScreen(JxVector4* out, const JxVector3& point) const {
    const CameraBlock* c = getCameraBlock();
    const JxMatrix44 viewProj = c ? c->viewProj : JxMatrix44::identity();
    const Point4 clip = transform(point.x, point.y, point.z, 1.0f, viewProj);
    // Holds w positive for points at or behind the eye, which would otherwise divide by zero or
    // come out mirrored in front of it.
    const float w = std::max(clip.w, kMinW);
    const JxRect v = getViewport();
    // Pixels are counted from the viewport's own top left corner, without adding left and top, and
    // y is turned to grow downwards. In a 200 x 100 viewport, x and y of 0.5 after the divide give
    // (150, 25).
    out->x = (clip.x / w + 1.0f) * float(v.right - v.left) * 0.5f;
    out->y = (1.0f - clip.y / w) * float(v.bottom - v.top) * 0.5f;
    out->z = clip.z / w;
    out->w = w;
    return out;
}
