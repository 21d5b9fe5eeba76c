#include "engine/render/render_system.h"

#include <algorithm>

#include "engine/core/fatal_error.h"
#include "engine/render/draw_buffer.h"
#include "engine/render/draw_resource.h"

JX_DEFINE_ABSTRACT_CLASS(sRender, cSystem, 0);

sRender* sRender::mpInstance = nullptr;

sRender::sRender(uint32_t creationFlags)
    : mCreationFlags(creationFlags), mSRGBMode((creationFlags & kCreateNoSrgb) ? 0 : 1) {
    mOwnLock = true;
    mDeferred.reserve(kMaxDeferredReleases);
    mBuffers.reserve(kMaxBuffers);
    nDraw::setFrameClock(0);
    mpInstance = this;
}

sRender::~sRender() {
    clearAll();
    if (mpInstance == this) mpInstance = nullptr;
}

void sRender::beginFrame() {
    ++mFrameNumber;
    nDraw::setFrameClock(mFrameNumber);
}

void sRender::clearAll() {
    std::vector<nDraw::Resource*> pending;
    {
        cSystemLock lock(*this);
        pending.swap(mDeferred);
    }
    // Deleted outside the lock: a destructor may take it again (buffers leave the buffer list).
    for (nDraw::Resource* resource : pending) delete resource;
}

const char* sRender::resultName(gpu::Result result) {
    switch (uint32_t(result)) {
    case 0x80004005u: return "E_FAIL";
    case 0x80004002u: return "E_NOINTERFACE";
    case 0x80004001u: return "E_NOTIMPL";
    case 0x80070057u: return "E_INVALIDARG";
    case 0x8876021Cu: return "D3DERR_WASSTILLDRAWING";
    case 0x88760818u: return "D3DERR_WRONGTEXTUREFORMAT";
    case 0x88760819u: return "D3DERR_UNSUPPORTEDCOLOROPERATION";
    case 0x8876081Au: return "D3DERR_UNSUPPORTEDCOLORARG";
    case 0x8876081Bu: return "D3DERR_UNSUPPORTEDALPHAOPERATION";
    case 0x8876081Cu: return "D3DERR_UNSUPPORTEDALPHAARG";
    case 0x8876081Du: return "D3DERR_TOOMANYOPERATIONS";
    case 0x8876081Eu: return "D3DERR_CONFLICTINGTEXTUREFILTER";
    case 0x8876081Fu: return "D3DERR_UNSUPPORTEDFACTORVALUE";
    case 0x88760821u: return "D3DERR_CONFLICTINGRENDERSTATE";
    case 0x88760822u: return "D3DERR_UNSUPPORTEDTEXTUREFILTER";
    case 0x88760826u: return "D3DERR_CONFLICTINGTEXTUREPALETTE";
    case 0x88760827u: return "D3DERR_DRIVERINTERNALERROR";
    case 0x88760866u: return "D3DERR_NOTFOUND";
    case 0x88760867u: return "D3DERR_MOREDATA";
    case 0x88760868u: return "D3DERR_DEVICELOST";
    case 0x88760869u: return "D3DERR_DEVICENOTRESET";
    case 0x8876086Au: return "D3DERR_NOTAVAILABLE";
    case 0x8876086Bu: return "D3DERR_INVALIDDEVICE";
    case 0x8876086Du: return "D3DERR_DRIVERINVALIDCALL";
    case 0x0876086Fu: return "D3DOK_NOAUTOGEN";
    default: return nullptr;
    }
}

int32_t sRender::checkResult(gpu::Result result, const char* expression) {
    if (result == gpu::kOk) return 0;
    if (result == gpu::kErrOutOfMemory || result == gpu::kErrOutOfVideoMemory)
        fatalError(nullptr, "ERR08 : Memory overrun.");
    if (result == gpu::kErrInvalidCall) fatalError(nullptr, "ERR09 : Unsupported function.");
    if (const char* name = resultName(result))
        fatalError(nullptr, "%s : %s", name, expression ? expression : "");
    return 0;
}

int32_t sRender::addBuffer(nDraw::Buffer* buffer) {
    cSystemLock lock(*this);
    mBuffers.push_back(buffer);
    return int32_t(mBuffers.size() - 1);
}

int32_t sRender::removeBuffer(nDraw::Buffer* buffer) {
    cSystemLock lock(*this);
    auto it = std::find(mBuffers.begin(), mBuffers.end(), buffer);
    if (it == mBuffers.end()) return -1;
    const int32_t index = int32_t(it - mBuffers.begin());
    mBuffers.erase(it);
    return index;
}

void sRender::releaseBufferDeviceObjects() {
    cSystemLock lock(*this);
    for (nDraw::Buffer* buffer : mBuffers) {
        buffer->releaseDeviceObjects();
        buffer->setRestorePending(true);
    }
}

void sRender::restoreBufferDeviceObjects() {
    cSystemLock lock(*this);
    for (nDraw::Buffer* buffer : mBuffers) {
        if (!buffer->isRestorePending()) continue;
        buffer->restoreDeviceObjects();
        buffer->setRestorePending(false);
    }
}

void sRender::deferRelease(nDraw::Resource* resource) {
    cSystemLock lock(*this);
    mDeferred.push_back(resource);
}

void sRender::purgeReleases() {
    std::vector<nDraw::Resource*> expired;
    {
        cSystemLock lock(*this);
        const int32_t clock = int32_t(nDraw::getFrameClock());
        auto keep = std::stable_partition(mDeferred.begin(), mDeferred.end(),
                                          [clock](nDraw::Resource* r) { return r->getRefFrame() >= clock; });
        expired.assign(keep, mDeferred.end());
        mDeferred.erase(keep, mDeferred.end());
    }
    for (nDraw::Resource* resource : expired) delete resource;
}

uint32_t sRender::getDeferredCount() const {
    cSystemLock lock(const_cast<sRender&>(*this));
    return uint32_t(mDeferred.size());
}
