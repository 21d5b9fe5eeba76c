// Named render targets and the render system's registry through which targets of equal shape
// share one device texture.
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/core/allocator.h"
#include "engine/render/render_system.h"
#include "engine/render/texture.h"

namespace {

// The texture whose device texture a texture uses: its source, else itself.
const nDraw::Texture* memoryOwner(const nDraw::Texture* texture) {
    const nDraw::Texture* source = texture->getSourceTexture();
    return source ? source : texture;
}

bool sharesMemory(const nDraw::Texture* a, const nDraw::Texture* b) {
    return memoryOwner(a) == memoryOwner(b);
}

}  // namespace

nDraw::Texture* sRender::registerSharedTarget(const char* name, const char* group,
                                              nDraw::Texture* texture, uint32_t* out) {
    cSystemLock lock(*this);
    if (out) *out = 0;
    if (!texture) return nullptr;
    name = name ? name : "";
    group = group ? group : "";
    nDraw::Texture* match = nullptr;
    for (const SharedTarget& entry : mSharedTargets) {
        const nDraw::Texture* candidate = entry.texture;
        // A target on its way out leaves the registry by itself.
        if (candidate == texture || candidate->getRefCount() <= 0) continue;
        if (!texture->isSameDesc(*candidate)) continue;
        if (entry.group == group) {
            // Targets of one group share only under the same name.
            if (entry.name != name) continue;
        } else {
            // A target of another group, unless the new target's group already uses its
            // memory (two targets of one group are drawn together).
            bool used = false;
            for (const SharedTarget& other : mSharedTargets)
                used = used || (other.group == group && sharesMemory(other.texture, candidate));
            if (used) continue;
        }
        match = entry.texture;
        break;
    }
    if (mSharedTargets.size() >= kMaxSharedTargets) {
        // Not registered: the caller makes an ordinary target of it.
        if (out) *out = 1;
        logSharedTargetsFull();
        return match;
    }
    if (!texture->tryAddRef()) {
        if (out) *out = 1;
        return match;
    }
    mSharedTargets.push_back(SharedTarget{name, group, texture});
    return match;
}

void sRender::unregisterSharedTarget(nDraw::Texture* texture) {
    cSystemLock lock(*this);
    for (auto it = mSharedTargets.begin(); it != mSharedTargets.end(); ++it) {
        if (it->texture != texture) continue;
        mSharedTargets.erase(it);
        return;
    }
}

uint32_t sRender::getSharedTargetCount() const {
    cSystemLock lock(const_cast<sRender&>(*this));
    return uint32_t(mSharedTargets.size());
}

void sRender::logSharedTargetsFull() {
    if (mSharedTargetsFullLogged) return;
    mSharedTargetsFullLogged = 1;
    std::fprintf(stderr, "render: shared-target registry full (%u entries); further targets get their own memory\n",
                 kMaxSharedTargets);
}

namespace nDraw {

Texture* Texture::initFromDesc(const NamedTargetDesc& desc) {
    if (!getTextureFormat(desc.format)) return nullptr;
    void* block = jxAllocateFor(DTI, sizeof(Texture));
    if (!block) return nullptr;
    auto* texture = new (block) Texture(desc.usageType);
    uint32_t kind;
    if (desc.miscFlags & kMiscMSAAMask)
        kind = desc.arrayCount < 2 ? kKind2DMS : kKind2DMSArray;
    else if (desc.miscFlags & kMiscCube)
        kind = kKindCube;
    else
        kind = desc.arrayCount < 2 ? kKind2D : kKind2DArray;

    sRender* render = sRender::getInstance();
    if (!render) {
        texture->setDesc(kind, desc.width, desc.height, 1, desc.levelCount, desc.arrayCount,
                         desc.format, desc.miscFlags);
        texture->createDeviceObject(nullptr, nullptr);
        return texture;
    }
    // Look-up, registration and creation form one step.
    cSystemLock lock(*render);
    texture->setDesc(kind, desc.width, desc.height, 1, desc.levelCount, desc.arrayCount,
                     desc.format, desc.miscFlags);
    texture->mSize2D |= kSizeNamedTarget;
    uint32_t notRegistered = 0;
    Texture* source = render->registerSharedTarget(desc.name, desc.group, texture, &notRegistered);
    if (notRegistered) texture->mSize2D &= ~kSizeNamedTarget;
    // The source takes its own counted reference, or none when it is being destroyed.
    texture->createDeviceObject(source, nullptr);
    return texture;
}

}  // namespace nDraw
