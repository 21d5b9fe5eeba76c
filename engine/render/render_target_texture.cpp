/*
 * Turns a 16-byte description into an empty render-target texture and back again. load checks the
 * header, derives the size from the back buffer and passes the result to createTarget, which
 * settles format, flags and face count, asks the device about them and then creates the texture.
 * The logical size recorded by load can differ from the size of the texture: a target shrunk to
 * fit the back buffer still reports its stored size, and save writes that one. createTarget and,
 * given a stream, load drop the old texture first, so a failure from there on leaves the resource
 * without one.
 */
#include "engine/render/render_target_texture.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "engine/core/jx_stream.h"

JX_DEFINE_CLASS(rRenderTargetTexture, rTexture, 0);

namespace {

uint32_t readWord(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void writeWord(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(value >> (8 * i));
}

// Misc flags of a target whose name marks encoded content: DecodeMode 0x0f, EncodeMode 0x0b.
constexpr uint32_t kEncodedNameMisc = 0xb0f000;
// Misc flags of a cube target: cube, DecodeMode 0x08, EncodeMode 0x04.
constexpr uint32_t kCubeTargetMisc = 0x408008;

}  // namespace

rRenderTargetTexture::rRenderTargetTexture() {
    setAttr(0x10);
}

rRenderTargetTexture::~rRenderTargetTexture() {
    rRenderTargetTexture::unload();
}

// "x\floor-pm" is reduced to "floor-pm" and gives the words "floor" and "pm", so it matches;
// "nmap" is one four-letter word and does not.
bool rRenderTargetTexture::isEncodedName(const char* path) {
    if (!path) return false;
    std::string_view name(path);
    const size_t slash = name.find_last_of("\\/");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string_view::npos) name = name.substr(0, dot);

    size_t start = 0;
    // start may equal the size, after a trailing separator or for an empty name; that yields one
    // empty word and then ends the loop.
    while (start <= name.size()) {
        size_t end = name.find_first_of("_-0123456789", start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view word = name.substr(start, end - start);
        if (word.size() == 2) {
            const char a = char(std::toupper(uint8_t(word[0])));
            const char b = char(std::toupper(uint8_t(word[1])));
            if (b == 'M' && (a == 'N' || a == 'P' || a == 'D')) return true;
        }
        start = end + 1;
    }
    return false;
}

bool rRenderTargetTexture::load(JxStream* stream) {
    if (!stream) return false;
    unload();
    uint8_t bytes[16];
    if (stream->read(bytes, sizeof(bytes)) != sizeof(bytes)) return false;
    const uint32_t word1 = readWord(bytes + 4), word2 = readWord(bytes + 8),
                   word3 = readWord(bytes + 12);
    if (readWord(bytes) != kMagic || (word1 & 0xffff) != kVersion || !(word3 & kRenderTargetBit))
        return false;

    const uint32_t kind = word1 >> 28;
    uint32_t levels = word2 & 0x3f;
    const uint32_t storedWidth = (word2 >> 6) & 0x1fff;
    const uint32_t storedHeight = word2 >> 19;
    const uint32_t format = (word3 >> 8) & 0xff;
    const bool relative = (word3 & kRelativeBit) != 0;

    uint32_t backWidth, backHeight;
    nDraw::getBackBufferSize(&backWidth, &backHeight);
    if (backWidth == 0 || backHeight == 0) return false;

    uint32_t width, height;
    if (relative) {
        // With a back buffer 1280 wide, a stored 2048 gives 2048 * 1280 / 4096 = 640. The division
        // rounds down, so a tiny part can become 0, which createTarget refuses.
        width = uint32_t(uint64_t(storedWidth) * backWidth / 4096) & 0x1fff;
        height = uint32_t(uint64_t(storedHeight) * backHeight / 4096) & 0x1fff;
        setLogicalSize(width, height, 0);
    } else {
        // Recorded before the shrinking below: 2048x1024 with 3 levels on a 1280x720 back buffer
        // is created as 1024x512 with 2 levels but still reports 2048x1024.
        setLogicalSize(storedWidth, storedHeight, 0);
        width = storedWidth;
        height = storedHeight;
        // Targets larger than the back buffer shrink by halves; a full chain (0) stays full and
        // a single level stays single.
        while ((width > backWidth || height > backHeight) && (width > 1 || height > 1)) {
            width /= 2;
            height /= 2;
            if (levels > 1) --levels;
        }
    }
    mSizeShift = 0;
    return createTarget(kind, width, height, levels, format, relative);
}

bool rRenderTargetTexture::createTarget(uint32_t kind, uint32_t width, uint32_t height,
                                        uint32_t levelCount, uint32_t format, bool relative) {
    unload();
    uint32_t misc = relative ? nDraw::Texture::kMiscRelativeSize : 0;
    uint32_t arrayCount = 1;
    gpu::ResourceType type = gpu::ResourceType::Texture;
    switch (kind) {
        case kKindNamed:
            if (isEncodedName(getPath())) {
                // The format given by the caller is replaced here, whatever it was.
                format = nDraw::kFormatA8R8G8B8;
                misc |= kEncodedNameMisc;
            }
            break;
        case kKind2D:
            break;
        case kKindCube:
            // The file's height is ignored for a cube. Assigning misc rather than adding to it
            // drops the relative-size flag, so the cube keeps its size when the back buffer
            // changes.
            height = width;
            arrayCount = 6;
            misc = kCubeTargetMisc;
            type = gpu::ResourceType::CubeTexture;
            break;
        default:
            return false;
    }

    // Only descriptions the device can render to: a failed creation would end the program.
    const nDraw::TextureFormat* entry = nDraw::getTextureFormat(format);
    if (!entry || gpu::checkDeviceFormat(gpu::Format::X8R8G8B8, gpu::UsageRenderTarget, type,
                                         entry->gpuFormat) != gpu::kOk)
        return false;
    const gpu::Caps caps = gpu::deviceCaps();
    if (width == 0 || height == 0 || width > caps.maxTextureWidth || height > caps.maxTextureHeight)
        return false;
    // A level count of 0 passes and asks for the full chain; a 16x16 target has 5 possible levels,
    // so 9 is refused.
    if (levelCount > nDraw::bitLength(std::max(width, height))) return false;

    mpTexture = nDraw::Texture::init2D(width, height, levelCount, arrayCount, format,
                                       nDraw::Buffer::kUsageRenderTarget, misc, nullptr, nullptr);
    return mpTexture != nullptr;
}

bool rRenderTargetTexture::save(JxStream* stream) {
    if (!mpTexture || !stream) return false;
    const nDraw::Texture& texture = *mpTexture;
    const bool relative = (texture.getMiscFlags() & nDraw::Texture::kMiscRelativeSize) != 0;

    uint32_t widthField = mWidth, heightField = mHeight;
    if (relative) {
        uint32_t backWidth, backHeight;
        nDraw::getBackBufferSize(&backWidth, &backHeight);
        if (backWidth == 0 || backHeight == 0) return false;
        // Reverse of the scaling in load: 640 * 4096 / 1280 gives 2048 again.
        widthField = uint32_t(uint64_t(mWidth) * 4096 / backWidth);
        heightField = uint32_t(uint64_t(mHeight) * 4096 / backHeight);
    }

    uint8_t bytes[16];
    writeWord(bytes, kMagic);
    // The kind sits in the top 4 bits, where load reads it with a shift of 28.
    writeWord(bytes + 4, kVersion | texture.getKind() << 28);
    writeWord(bytes + 8, (texture.getLevelCount() & 0x3f) | (widthField & 0x1fff) << 6 |
                             (heightField & 0x1fff) << 19);
    writeWord(
        bytes + 12,
        (texture.getArrayCount() & 0xff) | (texture.getFormat() & 0xff) << 8 |
            (mDepth & 0x1fff) << 16 | (relative ? kRelativeBit : 0) |
            (texture.getUsageType() == nDraw::Buffer::kUsageRenderTarget ? kRenderTargetBit : 0));
    return stream->write(bytes, sizeof(bytes)) == sizeof(bytes);
}
