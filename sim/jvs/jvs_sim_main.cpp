// jvs_sim: serves a JVS bus with card readers and a node-0 device on a pseudo-terminal and
// prints the slave path, then runs until its input ends.
//
// usage: jvs_sim [READERS]   (default 2)
//
// The sense line of a pty exists only inside one process, so a master in another process sees
// no sense line; this program serves masters that run in-process or tools that speak the
// frames directly.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "sim/jvs/jvs_bus_sim.h"

int main(int argc, char** argv) {
    int readers = argc > 1 ? atoi(argv[1]) : 2;
    if (readers < 0 || readers > 40) {
        fprintf(stderr, "jvs_sim: reader count must be 0..40\n");
        return 2;
    }
    sim::JvsBusSim bus;
    for (int i = 0; i < readers; ++i) bus.addNode();
    if (!bus.start()) {
        fprintf(stderr, "jvs_sim: cannot open a pseudo-terminal\n");
        return 1;
    }
    printf("%s\n", bus.slavePath().c_str());
    fflush(stdout);
    char buffer[256];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    bus.stop();
    return 0;
}
