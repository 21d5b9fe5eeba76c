// platform_sim: the platform's local service for a game on this machine: creates the shared
// objects in the run directory, prints each command byte it receives, and runs until its input
// ends.
//
// usage: platform_sim [RUN_DIRECTORY] [COUNTDOWN_MS]
//   COUNTDOWN_MS given: the status block carries that countdown and the release event is set.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "sim/platform/platform_service_sim.h"

int main(int argc, char** argv) {
    RkvLinkSettings settings;
    if (argc > 1) settings.runDirectory = argv[1];
    sim::PlatformServiceSim service(settings);
    if (!service.start()) {
        fprintf(stderr, "platform_sim: cannot create the shared objects\n");
        return 1;
    }
    if (argc > 2) {
        service.setCountdown(true, atoi(argv[2]));
        service.setRelease(true);
    }
    printf("%s\n", service.getRunDirectory().c_str());
    fflush(stdout);
    std::atomic<bool> done{false};
    std::thread printer([&] {
        size_t shown = 0;
        while (!done) {
            service.waitForCommands(shown + 1, 100);
            const auto commands = service.getCommands();
            for (; shown < commands.size(); ++shown) printf("command %u\n", commands[shown]);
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
