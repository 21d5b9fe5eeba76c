// cardreader_sim: the card reader process behind the software card reader's pipe, for a game
// on this machine. Prints the run directory, then reads commands from its input until it ends:
//
//   card SIDE ID [DATA]   places a card: ID 16 hex digits, DATA up to 32 (default: the id)
//   remove SIDE           takes the side's card away
//   fault NAME [COUNT]    none, silent, garbage, error or removed, for COUNT requests (default
//                         all)
//
// Each command is answered on the output with "ok" or "bad command".
//
// usage: cardreader_sim [RUN_DIRECTORY]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "sim/cardreader/card_reader_sim.h"

namespace {

// Parses up to `size` bytes of hex digits; false on anything else or an odd count.
bool parseHex(const char* text, uint8_t* out, size_t size) {
    const size_t n = strlen(text);
    if (n == 0 || n % 2 != 0 || n / 2 > size) return false;
    for (size_t i = 0; i < n; i += 2) {
        char pair[3] = {text[i], text[i + 1], 0};
        char* end = nullptr;
        const unsigned long v = strtoul(pair, &end, 16);
        if (*end != 0) return false;
        out[i / 2] = static_cast<uint8_t>(v);
    }
    return true;
}

bool parseFault(const char* name, sim::CardReaderFault* fault) {
    static const struct {
        const char* name;
        sim::CardReaderFault fault;
    } kFaults[] = {{"none", sim::CardReaderFault::kNone},
                   {"silent", sim::CardReaderFault::kSilent},
                   {"garbage", sim::CardReaderFault::kGarbage},
                   {"error", sim::CardReaderFault::kReaderError},
                   {"removed", sim::CardReaderFault::kRemovedMidRead}};
    for (const auto& f : kFaults) {
        if (strcmp(name, f.name) == 0) {
            *fault = f.fault;
            return true;
        }
    }
    return false;
}

bool runCommand(sim::CardReaderSim& reader, char* line) {
    char* words[4] = {};
    int count = 0;
    for (char* w = strtok(line, " \t\r\n"); w && count < 4; w = strtok(nullptr, " \t\r\n")) {
        words[count++] = w;
    }
    if (count == 0) return true;
    const int side = count > 1 ? atoi(words[1]) : -1;
    if (strcmp(words[0], "card") == 0 && count >= 3 && (side == 0 || side == 1)) {
        uint8_t id[kCardIdSize] = {};
        uint8_t data[kCardDataSize] = {};
        if (!parseHex(words[2], id, sizeof id)) return false;
        memcpy(data, id, sizeof id);
        if (count > 3 && !parseHex(words[3], data, sizeof data)) return false;
        reader.placeCard(side, id, data);
        return true;
    }
    if (strcmp(words[0], "remove") == 0 && (side == 0 || side == 1)) {
        reader.removeCard(side);
        return true;
    }
    sim::CardReaderFault fault;
    if (strcmp(words[0], "fault") == 0 && count >= 2 && parseFault(words[1], &fault)) {
        reader.inject(fault, count > 2 ? atoi(words[2]) : -1);
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    RFIDPipeSettings settings;
    if (argc > 1) settings.runDirectory = argv[1];
    sim::CardReaderSim reader(settings);
    if (!reader.start()) {
        fprintf(stderr, "cardreader_sim: cannot create the pipe\n");
        return 1;
    }
    printf("%s\n", reader.getRunDirectory().c_str());
    fflush(stdout);
    char line[256];
    while (fgets(line, sizeof line, stdin)) {
        printf("%s\n", runCommand(reader, line) ? "ok" : "bad command");
        fflush(stdout);
    }
    reader.stop();
    return 0;
}
