// libFuzzer target: a movie player without a thread of its own over arbitrary bytes, driven by
// random commands. The first bytes choose the commands (take a frame, pause, stop, seek, set the
// volume, step the player, move the clock); the rest is the movie. Whatever the bytes, the
// player ends closed when shut down, and a frame taken is never more than its planes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/sound/sound_movie_player.h"
#include "engine/sound/sound_movie_resource.h"
#include "os/time/clock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 16) return 0;
    const uint8_t* commands = data;
    const size_t commandCount = 16;
    static os::VirtualClock clock;
    clock.setSleepAdvances(false);
    os::setClock(&clock);
    rMovie* movie = new rMovie;
    movie->setData(std::vector<uint8_t>(data + commandCount, data + size));
    {
        uMovie::Player::Options options;
        options.movie = movie;
        options.threaded = false;
        options.loop = (commands[0] & 1) != 0;
        options.audioEnable = false;
        uMovie::Player player(options);
        std::vector<uint8_t> planes[3];
        for (int round = 0; round < 400; ++round) {
            const uint8_t c = commands[size_t(round) % commandCount];
            if (player.getState() >= uMovie::Player::kReady && planes[0].empty()) {
                const size_t y = size_t(player.getWidth()) * player.getHeight();
                planes[0].resize(y);
                planes[1].resize(y / 4);
                planes[2].resize(y / 4);
            }
            switch (c % 8) {
                case 0:
                    if (!planes[0].empty()) {
                        int32_t delay = 0;
                        player.takeFrame(planes[0].data(), planes[1].data(), planes[2].data(), &delay);
                    }
                    break;
                case 1: player.pause(); break;
                case 2: player.stop(); break;
                case 3: player.seek(float(c) / 64.0f); break;
                case 4: player.setVolume(c); break;
                case 5: clock.advanceMs(c); break;
                default: player.step(); break;
            }
        }
        player.shutDown();
        for (int i = 0; i < 16 && player.getState() != uMovie::Player::kClosed; ++i) player.step();
        if (player.getState() != uMovie::Player::kClosed) abort();
    }
    movie->release();
    os::setClock(nullptr);
    return 0;
}
