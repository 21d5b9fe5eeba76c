// network_sim: the platform's network service for a game on this machine. Listens on the
// client's socket, prints each request type it receives, and runs until its input ends.
//
// usage: network_sim [RUN_DIRECTORY] [offline|random]
//   offline: the game is ready but every network request gets an offline answer.
//   random: every answer is replaced by random bytes (a service that breaks the protocol).
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "sim/network/network_service_sim.h"

int main(int argc, char** argv) {
    TarvoSettings settings;
    if (argc > 1) settings.runDirectory = argv[1];
    sim::NetworkServiceSim service(settings);
    service.setOfflineReady(argc > 2 && strcmp(argv[2], "offline") == 0);
    if (argc > 2 && strcmp(argv[2], "random") == 0)
        service.setFault(sim::NetworkServiceSim::Fault::kRandomBytes);
    if (!service.start()) {
        fprintf(stderr, "network_sim: cannot listen on %s\n", service.getPath().c_str());
        return 1;
    }
    printf("%s\n", service.getPath().c_str());
    fflush(stdout);
    std::atomic<bool> done{false};
    std::thread printer([&] {
        size_t shown = 0;
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const auto requests = service.getRequests();
            for (; shown < requests.size(); ++shown)
                printf("request %u (%zu bytes)\n", requests[shown].type,
                       requests[shown].payload.size());
            fflush(stdout);
        }
    });
    char buffer[256];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    done = true;
    printer.join();
    service.stop();
    return 0;
}
