// sRender's command playback: one recorded frame turned into device calls.
//
// The walk follows the sorted top-level entries of the played half and descends into branches.
// A draw makes the device match the four blocks it names (target, pipeline, streams, binding),
// each skipped when it is the current one; state objects are compared by descriptor CRC and
// then only differing fields are set. Contiguous indexed draws with the same blocks merge into
// one call while mConnectDrawCall is on.
//
// Every reference in the recorded memory is resolved through the played half's bounds: command
// and block references must lie inside the half's command memory, branch entries inside its
// entry area and objects inside its object table. A command or block that does not is passed
// over (counted in the stats, one warning per render system), so malformed memory never makes
// playback read outside what the frame owns.
#include "engine/render/render_playback.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/render/buffer.h"
#include "engine/render/query.h"
#include "engine/render/state_object.h"
#include "engine/render/texture.h"
#include "os/gpu/gpu_device.h"

namespace {

using State = sRender::PlaybackState;

// Words of each command kind (header included); 0 for kinds that are skipped.
constexpr uint32_t kCommandWords[16] = {7, 8, 9, 10, 9, 11, 4, 3, 0, 0, 0, 0, 0, 0, 0, 0};
// Words read of the plain draw that a clear or a copy refers to: block references in words 1 to 4,
// the vertex count in word 5 and the first vertex in word 6.
constexpr uint32_t kDrawWords = 7;

constexpr uint32_t kCoreWords = cDraw::kCoreBlockWords;
constexpr uint32_t kRenderStateWords = cDraw::kRenderStateBlockWords;
constexpr uint32_t kStreamWords = cDraw::kStreamBlockWords;
constexpr uint32_t kBindingHead = 3;  // draw-state word, technique pass word, program

// Core block words.
constexpr uint32_t kCoreDepth = 4;
// The low three bits give the number of colour targets, which clear() uses; bit 9 picks the
// half-size viewport and scissor in applyTargetState.
constexpr uint32_t kCoreTargetWord = 5;
// Each of the four rectangles takes four signed words: left, top, right, bottom. They are edges,
// not a position with a width and height.
constexpr uint32_t kCoreViewport = 6;
constexpr uint32_t kCoreHalfViewport = 10;
constexpr uint32_t kCoreScissor = 14;
constexpr uint32_t kCoreHalfScissor = 18;
// Width in the low 16 bits, height in the high 16.
constexpr uint32_t kCoreTargetSize = 22;

constexpr const char* kCopyText =
    "pd->StretchRect(psrc->getHandle(),(RECT*)&prv->src,pdest->getHandle(),(RECT*)&drt,D3DTEXF_NONE)";
constexpr const char* kDepthCopyText =
    "pd->StretchRect(psrc->getHandle(),NULL,pdest->getHandle(),NULL,D3DTEXF_NONE)";

// A device binding of an object the renderer owns: the device keeps no reference, and the
// playback unbinds it before it ends.
template <class T>
std::shared_ptr<T> borrowed(const T* object) {
    // The aliasing constructor with an empty owner gives a pointer without a reference count, so
    // releasing it never deletes the object. The object must therefore outlive the binding. A null
    // object gives a null pointer, which unbinds.
    return std::shared_ptr<T>(std::shared_ptr<T>(), const_cast<T*>(object));
}

gpu::PrimitiveType primitiveType(uint32_t topology) {
    switch (topology) {
    case 1: return gpu::PrimitiveType::LineList;
    case 2: return gpu::PrimitiveType::LineStrip;
    case 3: return gpu::PrimitiveType::TriangleList;
    case 4: return gpu::PrimitiveType::TriangleStrip;
    default: return gpu::PrimitiveType::PointList;
    }
}

// Vertices or indices left over are dropped: a triangle list of 7 gives 2 primitives, a strip of 6
// gives 4. The guards on the strips keep a count of 0 or 1 from wrapping to a huge unsigned
// number.
uint32_t primitiveCount(uint32_t topology, uint32_t n) {
    switch (topology) {
    case 1: return n / 2;
    case 2: return n > 1 ? n - 1 : 0;
    case 3: return n / 3;
    case 4: return n > 2 ? n - 2 : 0;
    default: return n;
    }
}

// The topology sits in bits 21 to 28 of the draw-state word, so it is known only once
// applyShaderBinding has run for the draw. Without a binding it is 0, which counts as points.
uint32_t topologyOf(const State& s) { return s.bindingWords ? (s.bindingWords[0] >> 21) & 0xFF : 0; }

// Quantises a clear colour channel to a byte as the device stores it.
uint32_t quantise(float channel) {
    // The two range tests come first because converting a NaN or an out-of-range float to an
    // integer is undefined. The rest is cut off, not rounded: 0.5 becomes 127.
    if (channel > 1.0f) return 255;
    if (!(channel > 0.0f)) return 0;  // zero, negatives and NaN
    return uint32_t(channel * 255.0f) & 0xFF;
}

// The signs are tested before the casts, since a negative edge would turn into a large unsigned
// one. Right and bottom are exclusive, so they may equal the surface's size; an empty rectangle is
// refused.
bool insideSurface(const gpu::Surface& surface, const gpu::Rect& r) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           uint32_t(r.right) <= surface.width() && uint32_t(r.bottom) <= surface.height();
}

void bindTexture(gpu::Device& device, uint32_t sampler, const nDraw::Texture* texture) {
    if (!texture) {
        device.setTexture(sampler, nullptr);
        return;
    }
    // The first device texture present is bound. When the object has none, the sampler is emptied,
    // so that the texture of an earlier draw does not stay visible to this one.
    const nDraw::DeviceTexture& t = texture->getDeviceTexture();
    if (t.tex2D)
        device.setTexture(sampler, t.tex2D);
    else if (t.cube)
        device.setTexture(sampler, t.cube);
    else if (t.volume)
        device.setTexture(sampler, t.volume);
    else
        device.setTexture(sampler, nullptr);
}

// The indexed draw that waits for contiguous followers while mConnectDrawCall is on.
struct PendingDraw {
    const uint32_t* first = nullptr;  // the command that started it
    const uint32_t* last = nullptr;   // the last command merged into it
};

enum class Stage { Vertex, Pixel };

}  // namespace

// ---- Helpers of the playback that need the render system ---------------------------------------

namespace {

// Walks one half and issues its commands. The draw in pending has its blocks applied but is not
// yet issued, so nothing may change the device's state before issuePending() has run; run() keeps
// that order.
struct Playback {
    sRender& render;
    State& s;
    PendingDraw pending;

    void reject() { ++s.stats.rejected; }

    // Stops at the first block that cannot be resolved. Blocks applied before it stay on the
    // device and in the state's cache alike, so the next draw still compares against what is
    // really bound.
    bool applyDrawBlocks(const uint32_t* command) {
        return render.applyTargetState(s, command[1]) && render.applyPipelineState(s, command[2]) &&
               render.applyStreams(s, command[4]) && render.applyShaderBinding(s, command[3]);
    }

    void drawPrimitive(uint32_t first, uint32_t count) {
        const uint32_t topology = topologyOf(s);
        const uint32_t primitives = primitiveCount(topology, count);
        // An empty viewport is never sent to the device, which still holds the one before it.
        // Drawing now would put pixels into that old rectangle.
        if (primitives == 0 || s.viewportEmpty) return;
        s.device->drawPrimitive(primitiveType(topology), first, primitives);
        ++s.stats.draws;
        s.stats.primitives += primitives;
    }

    void drawIndexed(uint32_t baseVertex, uint32_t firstIndex, uint32_t count) {
        const uint32_t topology = topologyOf(s);
        const uint32_t primitives = primitiveCount(topology, count);
        if (primitives == 0 || s.viewportEmpty) return;
        // The vertex range runs from the base vertex to the end of the streams: 100 vertices with
        // base 30 give 70. A base beyond the end gives 0 instead of wrapping.
        const uint32_t range = s.streamVertexCount > baseVertex ? s.streamVertexCount - baseVertex : 0;
        s.device->drawIndexedPrimitive(primitiveType(topology), int32_t(baseVertex), 0, range, firstIndex,
                                       primitives);
        ++s.stats.indexedDraws;
        s.stats.primitives += primitives;
    }

    void issuePending() {
        if (!pending.first) return;
        const uint32_t first = pending.first[6];
        // The span runs from the first draw's first index to the last draw's end, joints included.
        // Draws of 4 indices at 10 and at 16 become one call with 16 - 10 + 4 = 10 indices from
        // index 10.
        const uint32_t count = pending.last[6] - first + pending.last[5];
        drawIndexed(pending.first[7], first, count);
        pending = PendingDraw{};
    }

    // Whether an indexed draw continues the pending one: same blocks and base vertex, and its
    // first index just after the last merged draw's indices and their strip joint.
    bool continuesPending(uint32_t kind, const uint32_t* command) const {
        if (!pending.first || kind != cDraw::kCmdDrawIndexed) return false;
        const uint32_t* last = pending.last;
        for (uint32_t i = 1; i <= 4; ++i)
            if (command[i] != last[i]) return false;
        if (command[7] != last[7]) return false;
        // Two indices lie between strips, and a third after an odd count, so that the next strip
        // starts at an even distance and keeps its winding. After 4 indices at 10 the follower
        // must start at 16, after 5 indices at 18.
        return command[6] == last[6] + last[5] + (last[5] & 1) + 2;
    }

    void draw(uint32_t kind, const uint32_t* c) {
        if (!applyDrawBlocks(c)) {
            reject();
            return;
        }
        switch (kind) {
        case cDraw::kCmdDraw:
            drawPrimitive(c[6], c[5]);
            break;
        // Only a draw that would produce primitives is held back; anything else goes to
        // drawIndexed(), which drops it. The pending pointers lead into the half's command memory,
        // which has to stay unchanged until the draw is issued.
        case cDraw::kCmdDrawIndexed:
            if (render.mConnectDrawCall && !s.viewportEmpty && primitiveCount(topologyOf(s), c[5]))
                pending = PendingDraw{c, c};
            else
                drawIndexed(c[7], c[6], c[5]);
            break;
        default:
            drawInstanced(kind, c);
            break;
        }
    }

    void drawInstanced(uint32_t kind, const uint32_t* c) {
        const bool indexed = kind == cDraw::kCmdDrawIndexedInstanced;
        const uint32_t instances = indexed ? c[8] : c[7];
        const uint32_t firstInstance = indexed ? c[9] : c[8];
        // A draw of no instances is left out before any stream frequency is changed, and it does
        // not count as rejected.
        if (instances == 0 || !s.streamWords) return;
        gpu::Device& d = *s.device;
        // One byte per stream: zero marks a stream read per vertex, anything else a stream read
        // per instance.
        const uint32_t flags = s.streamWords[9];
        std::shared_ptr<gpu::VertexBuffer> buffers[4];
        for (uint32_t i = 0; i < 4; ++i) {
            if (!s.streamBuffers[i]) continue;
            const auto* vb = s.object<nDraw::VertexBuffer>(s.streamWords[i]);
            if (vb) buffers[i] = vb->getDeviceBuffer();
            if (!buffers[i]) continue;
            if ((flags >> (8 * i)) & 0xFF) {
                d.setStreamSourceFreq(i, gpu::kStreamInstanceData | 1);
                // The first instance is reached by moving the stream's offset: stride 16, first
                // instance 3 and offset 32 give 80. The product is formed in 64 bits and capped,
                // so a huge instance number cannot wrap round to a small offset.
                const uint64_t offset = uint64_t(s.strides[i]) * firstInstance + s.offsets[i];
                d.setStreamSource(i, buffers[i], uint32_t(std::min<uint64_t>(offset, UINT32_MAX)), s.strides[i]);
            } else {
                // The top two bits of a Direct3D 9 stream frequency are flags, so the mask keeps a
                // large instance count from spilling into them.
                d.setStreamSourceFreq(i, gpu::kStreamIndexedData | (instances & 0x3FFFFFFF));
            }
        }
        if (indexed)
            drawIndexed(c[7], c[6], c[5]);
        else
            drawPrimitive(c[6], c[5]);
        // Frequencies and offsets go back to what s.offsets and s.strides describe. applyStreams
        // compares only with those, so a moved offset left here would remain in force for later
        // draws that use the same block.
        for (uint32_t i = 0; i < 4; ++i) {
            if (!buffers[i]) continue;
            d.setStreamSourceFreq(i, 1);
            if ((flags >> (8 * i)) & 0xFF) d.setStreamSource(i, buffers[i], s.offsets[i], s.strides[i]);
        }
    }

    void clear(const uint32_t* c) {
        const uint32_t* quad = s.words(c[8], kDrawWords);
        if (!quad || !render.applyTargetState(s, quad[1]) || !render.applyPipelineState(s, quad[2])) {
            reject();
            return;
        }
        float colour[4];
        std::memcpy(colour, c + 4, sizeof colour);
        uint32_t bytes[4];
        // A device clear takes byte colours, so it serves only where each channel survives the
        // trip: 1.0 becomes 255 and back, while 0.5 becomes 127, or about 0.498, and needs the
        // quad.
        bool exact = true;
        for (uint32_t i = 0; i < 4; ++i) {
            bytes[i] = quantise(colour[i]);
            exact = exact && float(bytes[i]) / 255.0f == colour[i];
        }
        const uint32_t flags = c[1];
        // The block needs no second check, because applyTargetState has accepted this same
        // reference, now or when it became the current one.
        const uint32_t targets = (s.words(quad[1], kCoreWords)[kCoreTargetWord]) & 7;
        const uint32_t mask = (1u << targets) - 1;
        // A device clear reaches all bound colour targets at once. With two targets the mask is 3,
        // so flags naming just the first one lead to the quad. Without any colour flag the colour
        // does not matter, and the device clears depth and stencil alone.
        if ((exact && (flags & mask) == mask) || (flags & 0xF) == 0) {
            if (s.viewportEmpty) return;
            uint32_t deviceFlags = 0;
            if (flags & 0xF) deviceFlags |= gpu::ClearTarget;
            if (flags & 0x10) deviceFlags |= gpu::ClearZBuffer;
            if (flags & 0x20) deviceFlags |= gpu::ClearStencil;
            const uint32_t argb = bytes[3] << 24 | bytes[0] << 16 | bytes[1] << 8 | bytes[2];
            float depth;
            std::memcpy(&depth, c + 2, sizeof depth);
            s.device->clear(0, nullptr, deviceFlags, argb, depth, c[3]);
            ++s.stats.clears;
            return;
        }
        // Streams and shaders are applied only on this path, since the device clear above has no
        // use for them.
        if (!render.applyStreams(s, quad[4]) || !render.applyShaderBinding(s, quad[3])) {
            reject();
            return;
        }
        ++s.stats.clearQuads;
        drawPrimitive(quad[6], quad[5]);
    }

    bool sameCopy(const uint32_t* a, const uint32_t* b) const {
        if (a[1] != b[1] || a[3] != b[3]) return false;  // texture, selector
        for (uint32_t i = 4; i < 10; ++i)                  // rectangle, destination point
            if (a[i] != b[i]) return false;
        return true;
    }

    void copy(const uint32_t* c) {
        // The draw is never issued here; its target block says which surfaces are bound, and the
        // copy reads from one of those.
        const uint32_t* quad = s.words(c[10], kDrawWords);
        if (!quad || !render.applyTargetState(s, quad[1])) {
            reject();
            return;
        }
        State::Range& range = s.ranges[s.level];
        // An equal copy right behind this one would write the same pixels again, so its entry is
        // stepped over. Only one is looked at: of three equal copies in a row the first and third
        // are played.
        if (range.next < range.end) {
            // One word is read first, because the kind in it decides how many more must lie inside
            // the memory.
            const uint32_t* head = s.words(range.next->command, 1);
            const uint32_t* next = head && cDraw::headerKind(head[0]) == cDraw::kCmdCopy
                                       ? s.words(range.next->command, kCommandWords[cDraw::kCmdCopy])
                                       : nullptr;
            if (next && sameCopy(c, next)) {
                ++range.next;
                ++s.stats.duplicateCopies;
            }
        }
        const auto* texture = s.object<nDraw::Texture>(c[1]);
        if (!texture) {
            reject();
            return;
        }
        gpu::Device& d = *s.device;
        // Selectors 0 to 3 name a bound colour target as the source; anything higher means the
        // depth target.
        const uint32_t selector = c[3] & 0xF;
        if (selector < 4) {
            const nDraw::RenderTargetView* source = s.colourTargets[selector];
            const nDraw::RenderTargetView* dest = texture->getRenderTargetView(c[2]);
            if (!source || !dest || !source->getSurface() || !dest->getSurface()) {
                reject();
                return;
            }
            const int32_t* rect = reinterpret_cast<const int32_t*>(c + 4);
            const int32_t x = int32_t(c[8]), y = int32_t(c[9]);
            const gpu::Rect src{rect[0], rect[1], rect[2], rect[3]};
            // The destination takes the source's size, so nothing is scaled: a source from 10 to
            // 74 placed at x = 100 ends at 164. The sums use 64 bits because the recorded edges
            // may be any 32-bit values.
            const int64_t right = int64_t(x) + (int64_t(rect[2]) - rect[0]);
            const int64_t bottom = int64_t(y) + (int64_t(rect[3]) - rect[1]);
            if (right > INT32_MAX || bottom > INT32_MAX) {
                reject();
                return;
            }
            const gpu::Rect dst{x, y, int32_t(right), int32_t(bottom)};
            // A rectangle outside either surface is refused here rather than ending the program.
            if (!insideSurface(*source->getSurface(), src) || !insideSurface(*dest->getSurface(), dst)) {
                reject();
                return;
            }
            render.checkResult(d.stretchRect(*source->getSurface(), &src, *dest->getSurface(), &dst, gpu::Filter::None),
                               kCopyText);
            ++s.stats.copies;
            return;
        }
        const nDraw::DepthStencilView* dest = texture->getDepthStencilView(c[2]);
        const nDraw::DepthStencilView* source = s.depthTarget;
        if (!source || !dest || !source->getSurface() || !dest->getSurface()) {
            reject();
            return;
        }
        const gpu::Surface& from = *source->getSurface();
        const gpu::Surface& to = *dest->getSurface();
        // The depth copy passes no rectangles and moves the whole surface, so size and format must
        // match exactly.
        if (from.width() != to.width() || from.height() != to.height() || from.format() != to.format()) {
            reject();
            return;
        }
        // Direct3D 9 does not allow StretchRect on a depth surface inside a scene. The scene
        // opened by playRecordedCommands is closed for the copy and opened again, so the commands
        // that follow are still inside one.
        d.endScene();
        render.checkResult(d.stretchRect(from, nullptr, *dest->getSurface(), nullptr, gpu::Filter::None),
                           kDepthCopyText);
        d.beginScene();
        ++s.stats.copies;
    }

    // Operation 0 begins the query, 1 ends it; the pixels drawn in between are counted.
    void query(const uint32_t* c) {
        const auto* object = s.object<nDraw::Query>(c[2]);
        if (!object) return reject();
        auto* query = const_cast<nDraw::Query*>(object);
        // Other operation values do nothing and are not counted. Draws recorded before this
        // command have already left the pending slot, so they fall on the right side of the begin
        // or end.
        if (c[1] == 0) query->begin();
        else if (c[1] == 1) query->end();
    }

    void branch(const uint32_t* c) {
        const cDraw::CommandEntry* entries = s.entries(c[2], c[3]);
        // The ranges form a stack of fixed size, and a branch that would go past its last level is
        // rejected. This also bounds a branch whose entries lead back to itself.
        if (!entries || s.level + 1 >= State::kMaxBranchDepth) {
            reject();
            return;
        }
        // The parent's next already points behind the branch entry, so once the walk drops back a
        // level it goes on with the command after it.
        s.ranges[++s.level] = State::Range{c[1], entries, entries + c[3]};
    }

    // The next entry of the walk, returning from finished branches; null at the end.
    const cDraw::CommandEntry* nextEntry() {
        for (;;) {
            State::Range& range = s.ranges[s.level];
            // A range that beginPlayback left unset has a null next and counts as finished, so
            // such a half plays nothing.
            if (range.next && range.next < range.end) return range.next++;
            if (s.level == 0) return nullptr;
            --s.level;
        }
    }

    // With a frame profile: the time since the last mark goes to the pass of the command before,
    // and the playback's times to the profile at its end.
    bool profile = render.getFrameProfile() != nullptr;
    double passMs[sRender::FrameProfile::kPasses] = {};
    std::chrono::steady_clock::time_point mark{};
    uint32_t markPass = 0;
    void markTime(uint32_t nextPass) {
        const auto now = std::chrono::steady_clock::now();
        // The first call has no earlier mark and only starts the clock.
        if (mark != std::chrono::steady_clock::time_point{})
            passMs[markPass] += std::chrono::duration<double, std::milli>(now - mark).count();
        mark = now;
        markPass = nextPass;
    }

    void run() {
        while (const cDraw::CommandEntry* entry = nextEntry()) {
            ++s.stats.commands;
            // The header is resolved alone first, then the command again with the length of its
            // kind. A command cut off by the end of the memory thus gives a null c, and neither
            // the merge test nor a handler reads past the end.
            const uint32_t* head = s.words(entry->command, 1);
            const uint32_t kind = head ? cDraw::headerKind(head[0]) : 0;
            const uint32_t* c = head && kCommandWords[kind] ? s.words(entry->command, kCommandWords[kind]) : nullptr;
            if (c && continuesPending(kind, c)) {
                pending.last = c;
                ++s.stats.mergedDraws;
                continue;
            }
            // Runs before the time mark, so that issuing the held draw is charged to its own pass,
            // and before any command that could change the blocks it relies on.
            issuePending();
            if (profile) markTime(entry->key >> 27);
            // A kind with no length in the table falls through to the default case and is not
            // counted; only an unreadable header or a known kind that is cut short is rejected.
            if (!head || (kCommandWords[kind] && !c)) {
                reject();
                continue;
            }
            switch (kind) {
            case cDraw::kCmdDraw:
            case cDraw::kCmdDrawIndexed:
            case cDraw::kCmdDrawInstanced:
            case cDraw::kCmdDrawIndexedInstanced:
                draw(kind, c);
                break;
            case cDraw::kCmdClear:
                clear(c);
                break;
            case cDraw::kCmdCopy:
                copy(c);
                break;
            case cDraw::kCmdBranch:
                branch(c);
                break;
            case cDraw::kCmdQuery:
                query(c);
                break;
            default:
                // Skips and unknown kinds play nothing.
                break;
            }
        }
        // The last draw may still be waiting when the entries run out, and would otherwise be
        // lost.
        issuePending();
        if (profile) {
            markTime(0);
            render.addFrameProfile(passMs, 0.0);
        }
    }
};

// One descriptor stage of a binding block (samplers, constant ranges, texture sizes).
struct StageBinding {
    Stage stage;
    const uint32_t* descriptors;
    // Bits 0 to 7 hold the number of descriptors, 8 to 11 the samplers, 12 to 18 the float ranges,
    // 19 to 22 the integer ranges, 23 to 27 the boolean ranges and 28 to 31 the texture sizes.
    uint32_t countWord;
    const uint32_t* values;  // the binding block's value words
    uint32_t valueCount;
    const uint32_t* compare;  // the previous block's value words while the shader stays, or null
    uint32_t compareCount;

    // A slot beyond the block reads as 0, which the constant ranges take as having no source.
    uint32_t value(uint32_t slot) const { return slot < valueCount ? values[slot] : 0; }
    // Compares the slot's word, not the data it refers to. A slot missing from either block counts
    // as changed.
    bool unchanged(uint32_t slot) const {
        return compare && slot < compareCount && slot < valueCount && compare[slot] == values[slot];
    }
};

}  // namespace

// ---- Checked references ------------------------------------------------------------------------

const void* sRender::resolveCommandRef(uint32_t half, uint32_t ref, uint32_t bytes) const {
    const uint8_t* base = getCommandMemoryBase(half);
    // References count bytes from the base, and those below kCommandBaseOffset are invalid. They
    // must be multiples of four, since the result is read as 32-bit words.
    if (!base || ref < kCommandBaseOffset || (ref & 3)) return nullptr;
    // The sum is formed in 64 bits: 0xFFFFFFFC plus 16 would wrap to 12 in 32 bits and pass the
    // test.
    if (uint64_t(ref) + bytes > uint64_t(kCommandBaseOffset) + mDrawBufferSize) return nullptr;
    return base + ref;
}

nDraw::RenderTargetView* sRender::getDisplayBackBuffer(uint32_t display) const {
    return display < mDisplayCount ? mDisplays[display].backBuffer : nullptr;
}

// ---- Playback ----------------------------------------------------------------------------------

void sRender::playRecordedCommands() {
    // The state is new for each playback and so knows nothing of what the device holds. The first
    // block of each sort is therefore applied in full, and endPlayback unbinds what was set.
    PlaybackState state;
    beginPlayback(state);
    if (!state.device) return;
    state.device->beginScene();
    Playback playback{*this, state, {}};
    playback.run();
    state.device->endScene();
    endPlayback(state);
}

void sRender::beginPlayback(PlaybackState& s) {
    s = PlaybackState{};
    s.device = mpDevice;
    if (!mpDevice) return;
    s.half = getPlaybackHalf() & 1;
    s.memory = getCommandMemoryBase(s.half);
    s.memoryEnd = s.memory ? kCommandBaseOffset + mDrawBufferSize : 0;
    s.area = static_cast<const cDraw::CommandEntry*>(mEntryArea[s.half]);
    {
        // The half's table does not change while the half is played.
        const ObjectTable& table = mObjectRefs[s.half];
        // The lock covers only the reading of pointer and count; the walk then uses them without
        // it.
        os::ScopedLock guard(table.lock);
        s.objects = table.objects.data();
        s.objectCount = uint32_t(table.objects.size());
    }
    const auto* entries = static_cast<const cDraw::CommandEntry*>(mPlayedEntries[s.half]);
    // The top-level entries must lie wholly inside the half's entry area. If they do not, the
    // range stays empty and one reject is counted; a null pointer simply means that there is
    // nothing to play.
    const uint32_t count = mPlayedEntryCount[s.half];
    if (entries && s.area && entries >= s.area && count <= kEntryAreaEntries &&
        uint64_t(entries - s.area) + count <= kEntryAreaEntries)
        s.ranges[0] = PlaybackState::Range{0, entries, entries + count};
    else if (entries)
        ++s.stats.rejected;

    gpu::Device& d = *mpDevice;
    // The alpha values set here are the ones applyShaderBinding takes as known through
    // s.alphaTest, so the device and the initial value of that cache have to agree.
    d.setRenderState(gpu::RenderState::AlphaFunc, uint32_t(gpu::Compare::Never));
    d.setRenderState(gpu::RenderState::AlphaRef, 0);
    d.setRenderState(gpu::RenderState::AlphaTestEnable, 0);
    d.setRenderState(gpu::RenderState::SeparateAlphaBlendEnable, 1);
    d.setRenderState(gpu::RenderState::StencilEnable, 0);
}

void sRender::endPlayback(PlaybackState& s) {
    // The reject count is tested first because exchange() sets the flag: a frame without rejects
    // must not use up the single warning.
    if (s.stats.rejected && !mPlaybackWarned.exchange(true))
        std::fprintf(stderr, "render: frame %u held %u commands or references outside its memory; they were not played\n",
                     mFrameNumber, s.stats.rejected);
    mPlaybackStats = s.stats;
    if (!s.device) return;
    gpu::Device& d = *s.device;
    // Starts at 1, as Direct3D 9 does not accept a null surface for render target 0.
    for (uint32_t i = 1; i < 4; ++i) d.setRenderTarget(i, nullptr);
    d.setDepthStencilSurface(nullptr);
    d.setIndices(nullptr);
    for (uint32_t i = 0; i < 4; ++i) d.setStreamSource(i, nullptr, 0, 0);
    d.setVertexShader(nullptr);
    d.setPixelShader(nullptr);
    // The declaration is the shader system's, bound without a reference.
    d.setVertexDeclaration(nullptr);
    for (uint32_t i = 0; i < 16; ++i) d.setTexture(i, nullptr);
    // Direct3D 9 numbers the displacement map sampler directly before the four vertex texture
    // samplers, so one loop empties all five.
    for (uint32_t i = gpu::kDisplacementMapSampler; i <= gpu::kVertexTextureSampler0 + 3; ++i) d.setTexture(i, nullptr);
}

// ---- Blocks ------------------------------------------------------------------------------------

bool sRender::applyTargetState(PlaybackState& s, uint32_t ref) {
    // A zero reference is never taken as current, so it goes on to be resolved like any other
    // instead of matching a cache that holds nothing yet.
    if (ref && ref == s.core) return true;
    const uint32_t* w = s.words(ref, kCoreWords);
    // Returns before the device or the cache has been touched, so a bad block leaves the current
    // targets fully valid.
    if (!w) return false;
    gpu::Device& d = *s.device;
    for (uint32_t i = 0; i < 4; ++i) {
        const auto* view = s.object<nDraw::RenderTargetView>(w[i]);
        if (view == s.colourTargets[i]) continue;
        s.colourTargets[i] = view;
        d.setRenderTarget(i, view ? view->getSurface() : nullptr);
        // Binding a target resets the device's viewport and scissor.
        s.viewportKnown = false;
        s.scissorKnown = false;
    }
    const auto* depth = s.object<nDraw::DepthStencilView>(w[kCoreDepth]);
    if (depth != s.depthTarget) {
        s.depthTarget = depth;
        d.setDepthStencilSurface(depth ? depth->getSurface() : nullptr);
    }

    const bool half = (w[kCoreTargetWord] >> 9) & 1;
    const auto* vp = reinterpret_cast<const int32_t*>(w + (half ? kCoreHalfViewport : kCoreViewport));
    const auto* sc = reinterpret_cast<const int32_t*>(w + (half ? kCoreHalfScissor : kCoreScissor));
    int32_t width = int32_t(w[kCoreTargetSize] & 0xFFFF), height = int32_t(w[kCoreTargetSize] >> 16);
    // The device refuses a viewport beyond its bound target.
    if (s.colourTargets[0] && s.colourTargets[0]->getSurface()) {
        width = std::min(width, int32_t(s.colourTargets[0]->getSurface()->width()));
        height = std::min(height, int32_t(s.colourTargets[0]->getSurface()->height()));
    }
    // Left and top are raised to 0, right and bottom cut to the target: -10, 0, 2000, 600 on a
    // 1280 by 720 target becomes 0, 0, 1280, 600.
    int32_t v[4] = {vp[0] < 1 ? 0 : vp[0], vp[1] < 1 ? 0 : vp[1], std::min(vp[2], width), std::min(vp[3], height)};
    // A rectangle wholly outside ends up with its edges crossed, and becomes empty here. Otherwise
    // the unsigned width handed to the device would wrap.
    if (v[0] > v[2]) v[0] = v[2] = 0;
    if (v[1] > v[3]) v[1] = v[3] = 0;
    if (!s.viewportKnown || std::memcmp(v, s.viewport, sizeof v) != 0) {
        std::memcpy(s.viewport, v, sizeof v);
        s.viewportKnown = true;
        // An empty viewport is only noted, not sent; the draws and the device clear test this flag
        // and leave themselves out.
        s.viewportEmpty = v[0] == v[2] || v[1] == v[3];
        if (!s.viewportEmpty)
            d.setViewport(gpu::Viewport{uint32_t(v[0]), uint32_t(v[1]), uint32_t(v[2] - v[0]), uint32_t(v[3] - v[1]),
                                        0.0f, 1.0f});
    }
    // The scissor is cut to the viewport: 100 to 1400 against a viewport of 0 to 1280 gives 100 to
    // 1280. An empty result is sent as zeros, unlike an empty viewport.
    int32_t r[4] = {std::max(sc[0], v[0]), std::max(sc[1], v[1]), std::min(sc[2], v[2]), std::min(sc[3], v[3])};
    if (r[0] > r[2]) r[0] = r[2] = 0;
    if (r[1] > r[3]) r[1] = r[3] = 0;
    if (!s.scissorKnown || std::memcmp(r, s.scissor, sizeof r) != 0) {
        std::memcpy(s.scissor, r, sizeof r);
        s.scissorKnown = true;
        d.setScissorRect(gpu::Rect{r[0], r[1], r[2], r[3]});
    }
    s.core = ref;
    return true;
}

bool sRender::applyPipelineState(PlaybackState& s, uint32_t ref) {
    if (ref && ref == s.renderState) return true;
    const uint32_t* w = s.words(ref, kRenderStateWords);
    if (!w) return false;
    gpu::Device& d = *s.device;
    // The words of the block before, or null for the first one of a playback. Null makes the
    // comparisons below set everything.
    const uint32_t* prev = s.renderStateWords;
    const auto* blend = s.object<nDraw::BlendState>(w[2]);
    const auto* depthStencil = s.object<nDraw::DepthStencilState>(w[3]);
    const auto* rasterizer = s.object<nDraw::RasterizerState>(w[4]);
    // RGBA bytes to ARGB.
    const uint32_t factor = (w[0] & 0xFF00FF00u) | ((w[0] & 0xFF) << 16) | ((w[0] >> 16) & 0xFF);

    // A new blend factor with the same blend object is set too.
    if (!prev || blend != s.blend || w[0] != prev[0]) {
        // With equal CRCs no fields are sent, even if the objects differ; the blend factor belongs
        // to the block and is compared on its own.
        if (prev && s.blend) {
            if (blend && blend->getCRC() != s.blend->getCRC()) applyBlendState(s, blend->getWords(), s.blend->getWords());
            if (w[0] != prev[0]) d.setRenderState(gpu::RenderState::BlendFactor, factor);
        } else {
            if (blend) applyBlendState(s, blend->getWords(), nullptr);
            d.setRenderState(gpu::RenderState::BlendFactor, factor);
        }
        // A null object leaves the device's fields alone but empties the cache, so the next blend
        // object is set in full and not as a difference from a forgotten one.
        s.blend = blend;
    }

    const uint32_t stencilRef = w[1] & 0xFF;
    if (!prev || depthStencil != s.depthStencil || stencilRef != (prev[1] & 0xFF)) {
        if (prev && s.depthStencil) {
            if (depthStencil && depthStencil->getCRC() != s.depthStencil->getCRC())
                applyDepthStencilState(s, depthStencil->getWords(), s.depthStencil->getWords());
            if (stencilRef != (prev[1] & 0xFF)) d.setRenderState(gpu::RenderState::StencilRef, stencilRef);
        } else {
            if (depthStencil) applyDepthStencilState(s, depthStencil->getWords(), nullptr);
            d.setRenderState(gpu::RenderState::StencilRef, stencilRef);
        }
        s.depthStencil = depthStencil;
    }

    // The flip bit selects which of the rasterizer's word sets applies. The CRC does not tell them
    // apart, so a changed flip leads to a comparison of words even for the same object.
    const uint32_t flip = (w[1] >> 8) & 1;
    const uint32_t prevFlip = prev ? (prev[1] >> 8) & 1 : 0;
    if (!prev || rasterizer != s.rasterizer || flip != prevFlip) {
        if (rasterizer) {
            if (prev && s.rasterizer) {
                if (flip != prevFlip || rasterizer->getCRC() != s.rasterizer->getCRC())
                    applyRasterizerState(s, rasterizer->getWords(flip), s.rasterizer->getWords(prevFlip));
            } else {
                applyRasterizerState(s, rasterizer->getWords(flip), nullptr);
            }
        }
        s.rasterizer = rasterizer;
    }
    s.renderState = ref;
    s.renderStateWords = w;
    return true;
}

bool sRender::applyStreams(PlaybackState& s, uint32_t ref) {
    if (ref && ref == s.stream) return true;
    const uint32_t* w = s.words(ref, kStreamWords);
    if (!w) return false;
    gpu::Device& d = *s.device;
    const auto* indexBuffer = s.object<nDraw::IndexBuffer>(w[10]);
    const std::shared_ptr<gpu::IndexBuffer> noIndices;
    const std::shared_ptr<gpu::IndexBuffer>& indices = indexBuffer ? indexBuffer->getDeviceBuffer() : noIndices;
    // Device buffers are compared, not the wrapping objects, so two objects that share one buffer
    // cause no new binding.
    if (indices.get() != s.indices) {
        d.setIndices(indices);
        s.indices = indices.get();
    }
    uint32_t vertexCount = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        const auto* vertexBuffer = s.object<nDraw::VertexBuffer>(w[i]);
        const std::shared_ptr<gpu::VertexBuffer> none;
        const std::shared_ptr<gpu::VertexBuffer>& buffer = vertexBuffer ? vertexBuffer->getDeviceBuffer() : none;
        // Strides are packed one byte per stream: 0x00000C20 means 32 for stream 0 and 12 for
        // stream 1. A missing buffer gives stride and offset 0, so an unused stream compares equal
        // from draw to draw.
        const uint32_t stride = buffer ? (w[4] >> (8 * i)) & 0xFF : 0;
        const uint32_t offset = buffer ? w[5 + i] : 0;
        // Keeps the largest count among the streams: 4096 bytes from offset 1024 with stride 32
        // hold 96 vertices. The tests before it rule out a division by zero and a negative
        // remainder.
        if (buffer && stride && offset <= buffer->size())
            vertexCount = std::max(vertexCount, (buffer->size() - offset) / stride);
        if (buffer.get() != s.streamBuffers[i] || stride != s.strides[i] || offset != s.offsets[i]) {
            d.setStreamSource(i, buffer, offset, stride);
            s.streamBuffers[i] = buffer.get();
            s.strides[i] = stride;
            s.offsets[i] = offset;
        }
    }
    s.streamVertexCount = vertexCount;
    s.stream = ref;
    s.streamWords = w;
    return true;
}

namespace {

void applyStage(sRender& render, State& s, const StageBinding& b) {
    gpu::Device& d = *s.device;
    const bool vertex = b.stage == Stage::Vertex;
    uint32_t samplers = (b.countWord >> 8) & 0xF;
    uint32_t floats = (b.countWord >> 12) & 0x7F;
    uint32_t ints = (b.countWord >> 19) & 0xF;
    uint32_t bools = (b.countWord >> 23) & 0x1F;
    uint32_t sizes = b.countWord >> 28;
    // The counts are checked against the low byte: 0x00003204 promises 4 descriptors but names 2
    // samplers and 3 float ranges, so the stage binds nothing.
    const uint32_t total = samplers + floats + ints + bools + sizes;
    // A stage whose counts exceed its descriptors binds nothing.
    if (!b.descriptors || total > (b.countWord & 0xFF)) samplers = floats = ints = bools = sizes = 0;
    // One cursor runs through samplers, floats, integers, booleans and sizes in that order. Each
    // loop advances it before any continue, or all later descriptors would be read from the wrong
    // place.
    const uint32_t* desc = b.descriptors;

    uint32_t vertexSamplersUsed = 0;
    for (uint32_t i = 0; i < samplers; ++i) {
        const uint32_t dw = *desc++;
        // Bits 0 to 11 are the sampler number, 12 to 21 the slot of its state and 22 to 31 the
        // slot of its texture. The number is checked because it indexes the cache arrays.
        const uint32_t number = dw & 0xFFF;
        if (number >= (vertex ? gpu::kVertexSamplers : gpu::kPixelSamplers)) continue;
        const uint32_t sampler = vertex ? gpu::kVertexTextureSampler0 + number : number;
        const auto* state = s.object<nDraw::SamplerState>(b.value((dw >> 12) & 0x3FF));
        const auto* texture = s.object<nDraw::Texture>(b.value(dw >> 22));
        const nDraw::SamplerState*& cachedState = vertex ? s.vertexSamplers[number] : s.pixelSamplers[number];
        const nDraw::Texture*& cachedTexture = vertex ? s.vertexTextures[number] : s.pixelTextures[number];
        // Without a state object the sampler keeps its former settings, whereas a missing texture
        // unbinds the sampler further down.
        if (state && state != cachedState) {
            if (!cachedState)
                render.applySamplerState(s, sampler, state->getWords(), nullptr);
            else if (cachedState->getCRC() != state->getCRC())
                render.applySamplerState(s, sampler, state->getWords(), cachedState->getWords());
            cachedState = state;
        }
        if (texture != cachedTexture) {
            bindTexture(d, sampler, texture);
            cachedTexture = texture;
        }
        if (vertex) {
            vertexSamplersUsed |= 1u << number;
        } else if (render.isSrgbMode()) {
            const bool srgb = texture && (texture->getSizeWord() & nDraw::Texture::kSizeSrgb) &&
                              !(texture->getMiscFlags() & nDraw::Texture::kMiscSrgbRead);
            const uint32_t bit = 1u << number;
            // The first use of a sampler sends the flag whatever its value, since srgbMask says
            // nothing until the matching bit in srgbKnown is set.
            if (!(s.srgbKnown & bit) || ((s.srgbMask & bit) != 0) != srgb) {
                d.setSamplerState(sampler, gpu::SamplerStateType::SrgbTexture, srgb ? 1 : 0);
                s.srgbKnown |= bit;
                s.srgbMask = srgb ? (s.srgbMask | bit) : (s.srgbMask & ~bit);
            }
        }
    }
    if (vertex) {
        // Vertex textures that this binding does not name are unbound. Pixel samplers are treated
        // differently: one that is not named keeps its texture until another binding replaces it.
        for (uint32_t n = 0; n < gpu::kVertexSamplers; ++n) {
            if ((vertexSamplersUsed >> n) & 1 || !s.vertexTextures[n]) continue;
            d.setTexture(gpu::kVertexTextureSampler0 + n, nullptr);
            s.vertexTextures[n] = nullptr;
        }
    }

    // Constant ranges: float, integer, boolean.
    for (uint32_t kindIndex = 0; kindIndex < 3; ++kindIndex) {
        const uint32_t n = kindIndex == 0 ? floats : kindIndex == 1 ? ints : bools;
        for (uint32_t i = 0; i < n; ++i) {
            // Bit 0 asks for integers turned into floats, 1 to 5 are the slot, 6 to 15 a word
            // offset, 16 to 23 the first register and 24 to 31 the count. 0x04080142 loads 4
            // registers from register 8, using slot 1 and starting 20 bytes in.
            const uint32_t dw = *desc++;
            const uint32_t slot = (dw >> 1) & 0x1F;
            if (b.unchanged(slot)) continue;
            const uint32_t value = b.value(slot);
            uint32_t count = dw >> 24;
            const uint32_t first = (dw >> 16) & 0xFF;
            // The low four bits of a float source cap the count in steps of 16 registers; the rest
            // is the reference. 0x1232 means at most 32 registers from 0x1230, and zero bits mean
            // no cap.
            if (kindIndex == 0 && (value & 0xF)) count = std::min(count, 16 * (value & 0xF));
            const uint32_t base = value & ~0xFu;
            // A source of zero leaves the registers as they are and is not an error.
            if (!base || count == 0) continue;
            const uint64_t at = uint64_t(base) + uint64_t((dw >> 6) & 0x3FF) * 4;
            const uint32_t wordsPerRegister = kindIndex == 2 ? 1 : 4;
            const uint32_t* data = at > UINT32_MAX ? nullptr : s.words(uint32_t(at), count * wordsPerRegister);
            // Only this range is left out; the stage carries on and the draw is still issued.
            if (!data) {
                ++s.stats.rejected;
                continue;
            }
            if (kindIndex == 0) {
                // The conversion goes through a small buffer one register at a time, because the
                // recorded memory is only read.
                if (dw & 1) {
                    for (uint32_t r = 0; r < count; ++r) {
                        float f[4];
                        for (uint32_t k = 0; k < 4; ++k) f[k] = float(int32_t(data[r * 4 + k]));
                        if (vertex)
                            d.setVertexShaderConstantF(first + r, f, 1);
                        else
                            d.setPixelShaderConstantF(first + r, f, 1);
                    }
                } else {
                    const auto* f = reinterpret_cast<const float*>(data);
                    if (vertex)
                        d.setVertexShaderConstantF(first, f, count);
                    else
                        d.setPixelShaderConstantF(first, f, count);
                }
            } else {
                const auto* v = reinterpret_cast<const int32_t*>(data);
                if (kindIndex == 1)
                    vertex ? d.setVertexShaderConstantI(first, v, count) : d.setPixelShaderConstantI(first, v, count);
                else
                    vertex ? d.setVertexShaderConstantB(first, v, count) : d.setPixelShaderConstantB(first, v, count);
            }
        }
    }

    // Texture sizes: kind 7 (width, height, depth, 0), kind 3 their reciprocals.
    for (uint32_t i = 0; i < sizes; ++i) {
        // Bits 1 to 7 are the texture's slot, 8 to 15 the kind and 16 to 23 the register. Sizes
        // are sent for each newly applied binding, without the comparison that the constant ranges
        // have.
        const uint32_t dw = *desc++;
        const auto* texture = s.object<nDraw::Texture>(b.value((dw >> 1) & 0x7F));
        const uint32_t kind = (dw >> 8) & 0xFF;
        if (!texture || (kind != 7 && kind != 3)) continue;
        float f[4] = {float(texture->getWidth()), float(texture->getHeight()), float(texture->getDepth()), 0.0f};
        // For kind 3 a 256 by 128 texture of depth 1 gives 0.00390625, 0.0078125, 1, 0. A zero
        // size stays zero instead of becoming infinite.
        if (kind == 3)
            for (uint32_t k = 0; k < 3; ++k) f[k] = f[k] != 0.0f ? 1.0f / f[k] : 0.0f;
        const uint32_t reg = (dw >> 16) & 0xFF;
        if (vertex)
            d.setVertexShaderConstantF(reg, f, 1);
        else
            d.setPixelShaderConstantF(reg, f, 1);
    }
}

}  // namespace

bool sRender::applyShaderBinding(PlaybackState& s, uint32_t ref) {
    if (ref && ref == s.binding) return true;
    // The length of the block depends on its program, so the three head words are resolved first
    // and the whole block again once slotCount is known and within its limit. The device is not
    // touched until both have succeeded.
    const uint32_t* head = s.words(ref, kBindingHead);
    const auto* program = head ? s.object<cDraw::Program>(head[2]) : nullptr;
    if (!program || program->slotCount > cDraw::kMaxSlots) return false;
    const uint32_t* w = s.words(ref, kBindingHead + program->slotCount);
    if (!w) return false;
    gpu::Device& d = *s.device;

    if (program->declaration != s.declaration) {
        d.setVertexDeclaration(borrowed(program->declaration));
        s.declaration = program->declaration;
    }

    const uint32_t drawState = w[0];
    // The alpha test needs both bits, 19 and 20, set.
    const bool alphaOn = ((drawState >> 19) & 1) && ((drawState >> 20) & 1);
    if (alphaOn != (((s.alphaTest >> 25) & 1) != 0)) {
        d.setRenderState(gpu::RenderState::AlphaTestEnable, alphaOn ? 1 : 0);
        // The branch is taken only when the cached bit differs, so toggling it brings it into line
        // with the device.
        s.alphaTest ^= 1u << 25;
    }
    // While the test is off, function and reference are neither sent nor cached, so the cache
    // still holds what the device really has when it comes back on.
    if (alphaOn) {
        const uint32_t compare = (drawState >> 3) & 0xFF;
        const uint32_t reference = (drawState >> 11) & 0xFF;
        if (compare != ((s.alphaTest >> 9) & 0xFF)) {
            d.setRenderState(gpu::RenderState::AlphaFunc, nDraw::compareValue(compare));
            s.alphaTest = (s.alphaTest & ~(0xFFu << 9)) | (compare << 9);
        }
        if (reference != ((s.alphaTest >> 1) & 0xFF)) {
            d.setRenderState(gpu::RenderState::AlphaRef, reference);
            s.alphaTest = (s.alphaTest & ~(0xFFu << 1)) | (reference << 1);
        }
    }

    // Constant sources unchanged since the previous block of the same shader are not uploaded.
    const uint32_t* previous = s.bindingWords ? s.bindingWords + kBindingHead : nullptr;
    // This count belongs to the previous block, so it is read before s.program is replaced at the
    // end.
    const uint32_t previousCount = s.program ? s.program->slotCount : 0;
    // Both comparisons are taken before the cached shaders change. Where the shader differs, the
    // stage gets no previous values and uploads all its ranges.
    const bool sameVertex = program->vertexShader == s.vertexShader;
    const bool samePixel = program->pixelShader == s.pixelShader;
    if (!sameVertex) {
        d.setVertexShader(borrowed(program->vertexShader));
        s.vertexShader = program->vertexShader;
    }
    if (!samePixel) {
        d.setPixelShader(borrowed(program->pixelShader));
        s.pixelShader = program->pixelShader;
    }
    const uint32_t* values = w + kBindingHead;
    const uint32_t n = program->slotCount;
    applyStage(*this, s,
               StageBinding{Stage::Vertex, program->bindings, program->vertexCountWord, values, n,
                            sameVertex ? previous : nullptr, previousCount});
    // The pixel descriptors follow the vertex ones in the same array: with 4 in the low byte of
    // the vertex word, they start at index 4.
    applyStage(*this, s,
               StageBinding{Stage::Pixel,
                            program->bindings ? program->bindings + (program->vertexCountWord & 0xFF) : nullptr,
                            program->pixelCountWord, values, n, samePixel ? previous : nullptr, previousCount});
    // The new block becomes current only after both stages have compared themselves with the old
    // one.
    s.binding = ref;
    s.bindingWords = w;
    s.program = program;
    return true;
}

// ---- State objects -----------------------------------------------------------------------------

void sRender::applySamplerState(PlaybackState& s, uint32_t sampler, const uint32_t* words, const uint32_t* previous) {
    nDraw::applySamplerState(*s.device, sampler, words, previous);
}

void sRender::applyBlendState(PlaybackState& s, const uint32_t* words, const uint32_t* previous) {
    nDraw::applyBlendState(*s.device, words, previous);
}

void sRender::applyDepthStencilState(PlaybackState& s, const uint32_t* words, const uint32_t* previous) {
    nDraw::applyDepthStencilState(*s.device, words, previous);
}

void sRender::applyRasterizerState(PlaybackState& s, const uint32_t* words, const uint32_t* previous) {
    nDraw::applyRasterizerState(*s.device, words, previous);
}
