/*
 * Runs a ring of device occlusion queries as a lock-free queue between one producer and one
 * consumer thread. An ended query is handed over by advancing the write index, and a slot is given
 * back by advancing the read index. Each side reads its own index plainly and the other's with
 * acquire order.
 */
#include "engine/render/query.h"

#include <atomic>

#include "engine/render/render_system.h"
#include "os/gpu/gpu_device.h"

namespace nDraw {

constinit JxDTI Query::DTI{"nDraw::Query", &Buffer::DTI, sizeof(Query), 0, 0, 0};
static JxDTIRegistrar gQueryRegistrar(Query::DTI, nullptr);
constinit JxDTI OcclusionQuery::DTI{
    "nDraw::OcclusionQuery", &Query::DTI, sizeof(OcclusionQuery), 0, 0, 0};
static JxDTIRegistrar gOcclusionQueryRegistrar(OcclusionQuery::DTI,
                                               &jxCreateInstance<OcclusionQuery>);

namespace {

uint32_t loadIndex(const uint32_t& index) {
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(index)).load(std::memory_order_acquire);
}

void storeIndex(uint32_t& index, uint32_t value) {
    std::atomic_ref<uint32_t>(index).store(value, std::memory_order_release);
}

}  // namespace

Query::Query(uint32_t kind) : Buffer(kUsageRenderTarget), mKind(kind) {
    create();
    if (mpQuery[0]) mDataSize = mpQuery[0]->dataSize();
}

Query::~Query() {
    for (auto& query : mpQuery) query.reset();
}

OcclusionQuery::~OcclusionQuery() = default;

void Query::create() {
    sRender* render = sRender::getInstance();
    gpu::Device* device = render ? render->getDevice() : nullptr;
    // The null output pointer makes this a probe for support; on failure all slots stay empty,
    // which the other methods test for.
    if (device == nullptr || gpu::failed(device->createQuery(gpu::QueryType::Occlusion, nullptr))) {
        for (auto& query : mpQuery) query.reset();
        return;
    }
    for (auto& query : mpQuery)
        render->checkResult(
            device->createQuery(gpu::QueryType::Occlusion, &query),
            "IRender->getDevice()->CreateQuery(D3DQUERYTYPE_OCCLUSION,&mpQuery[i])");
}

void Query::releaseDeviceObjects() {
    for (auto& query : mpQuery) query.reset();
}

void Query::restoreDeviceObjects() {
    create();
}

uint32_t Query::getWriteIndex() const {
    return loadIndex(mWriteIndex);
}
uint32_t Query::getReadIndex() const {
    return loadIndex(mReadIndex);
}

void Query::begin() {
    if (mIssued) return;
    const uint32_t write = mWriteIndex;
    // One slot stays unused so that equal indices mean empty: with read 0 and write 3, (3 + 1) % 4
    // is 0 and the ring is full.
    if (!mpQuery[write] || (write + 1) % kRingSize == loadIndex(mReadIndex)) return;
    if (gpu::succeeded(mpQuery[write]->issue(gpu::IssueBegin))) mIssued = 1;
}

void Query::end() {
    if (!mIssued || !mpQuery[mWriteIndex]) return;
    mpQuery[mWriteIndex]->issue(gpu::IssueEnd);
    sRender* render = sRender::getInstance();
    mFrame[mWriteIndex] = render ? render->getFrameNumber() : 0;
    // Stored after the frame number, so a reader that sees the new index also sees the stamp.
    storeIndex(mWriteIndex, (mWriteIndex + 1) % kRingSize);
    mIssued = 0;
}

uint32_t Query::getResult(uint32_t* frame) {
    const uint32_t read = mReadIndex;
    if (!mpQuery[read] || read == loadIndex(mWriteIndex)) return kNoResult;
    uint32_t pixels = 0;
    // An unfinished query leaves the read index alone, so the next call asks for the same slot
    // again.
    if (mpQuery[read]->getData(&pixels, mDataSize, 0) != gpu::kOk) return kNoResult;
    if (frame) *frame = mFrame[read];
    // The frame must be copied out before this, as the slot may be reused from here on.
    storeIndex(mReadIndex, (read + 1) % kRingSize);
    return pixels;
}

}  // namespace nDraw
