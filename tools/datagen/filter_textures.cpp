#include "tools/datagen/filter_textures.h"

#include "engine/core/jx_random.h"
#include "engine/render/texture_resource.h"

namespace datagen {

TextureImage makeTVNoiseImage() {
    TextureImage image;
    image.width = image.height = 256;
    image.images.assign(1, std::vector<uint32_t>(size_t(256) * 256));
    JxRandom random(kTVNoiseSeed);
    for (uint32_t& t : image.images[0]) t = random.next() | 0xFF000000u;
    return image;
}

TextureImage makeTVMaskImage() {
    TextureImage image;
    image.width = 6;
    image.height = 4;
    image.images.assign(1, std::vector<uint32_t>(size_t(6) * 4));
    static constexpr uint32_t kStripes[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 6; ++x) {
            uint32_t t = kStripes[x / 2];
            if (y == 3) t = (t & 0xFF000000u) | ((t >> 1) & 0x007F7F7Fu);
            image.images[0][size_t(y) * 6 + x] = t;
        }
    return image;
}

bool generateFilterTextures(DataSet& set) {
    // The version the renderer of the generated data expects (as the system textures).
    const uint32_t version = rTexture::kVersionSrgb;
    return set.write("nativePC\\system\\filter\\TVNoise_LIN.tex",
                     buildTextureFile(makeTVNoiseImage(), version)) &&
           set.write("nativePC\\system\\filter\\TVMask_LIN.tex",
                     buildTextureFile(makeTVMaskImage(), version));
}

}  // namespace datagen
