// The service mode's side of the platform client: the network client's configuration (the
// settings records), the client itself and the record library's settings.
#pragma once

#include <cstdint>
#include <string>

#include "platform/network/rkv_tarvo.h"
#include "platform/records/record_file.h"

// The network client's configuration: the system record then the game record.
class TestModeTarvoConfigGenerator final : public RkvTarvoConfigGenerator {
public:
    static constexpr int32_t kConfigSize = 112;
    int32_t getConfigSize() { return kConfigSize; }
    // Copies the two records when `size` is 112 (1); else 0 and nothing copied.
    int32_t getConfig(int32_t kind, uint8_t* buffer, int32_t size);

    int32_t size(int32_t) override { return getConfigSize(); }
    bool fill(int32_t kind, uint8_t* buffer, int32_t length) override {
        return getConfig(kind, buffer, length) == 1;
    }
};

// The program's network client (null before it is started or after it is stopped).
RkvTarvo* getNetworkClient();
// The record library's settings for a run directory (empty: the user's directories): the
// game's record directory and the built-in values from the user's settings file.
RecordFileSettings testModeRecordSettings(const std::string& runDirectory);
