// Fuzzes the pack chunk walk with every decoder: texture lists over the input (stored, codec and
// zlib texels in every format), palette lists with and without the wide option, data blocks,
// and the codec and inflate over the raw input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/host/game_logic.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/ppg.h"
#include "game/logic/state/game_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GameHostIo* io = [] {
        static GameContextScope scope;  // the one game of the run, in a context of its own
        GameHostIo* host = &game_host();
        return host;
    }();
    (void)io;
    game_boot();
    // The pack in a buffer of exactly its size: any read past it is caught.
    std::vector<uint8_t> pack(data, data + size);
    TextureList textures{};
    if (ppg_texlist_open(&textures, pack.data(), uint32_t(pack.size()), 0, 8) == 1) {
        for (int32_t t = 0; t < 8 && t < textures.chunk_count && !game_stopped(); ++t) {
            ppg_texlist_assign(&textures, t);
            if (!game_stopped()) ppg_texture_load(&textures, t, 0);
        }
        // Whatever was uploaded fits its slot's area.
        for (int32_t t = 0; t < 8; ++t)
            if (const uint16_t slot = ppg_texture_handle(&textures, t))
                if (gs().ppg.texture_slot[slot].bytes > kTextureAreaBytes) std::abort();
    }
    for (int32_t n = 0; n < 4; ++n) {
        game_stop_clear();
        PaletteList palettes{};
        ppg_pallist_open(&palettes, pack.data(), uint32_t(pack.size()), 0, n, n & 1 ? 8 : 0);
    }
    std::vector<uint8_t> out(1u << 16);
    for (int32_t n = 0; n < 2; ++n) {
        game_stop_clear();
        ppg_unpack_cmp(pack.data(), uint32_t(pack.size()), n, out.data(), uint32_t(out.size()));
    }
    const uint32_t length = size ? data[0] * 64u + 1 : 1;
    std::vector<uint8_t> decoded(length);
    ppg_decode(pack.data(), uint32_t(pack.size()), decoded.data(), length);
    ppg_inflate(pack.data(), uint32_t(pack.size()), decoded.data(), length);
    return 0;
}
