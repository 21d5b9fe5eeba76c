// Fuzzes the reading of record files: deciphering and the check value, and the decoding and
// matching of stored names.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/records/record_file_local.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static RecordCipher cipher;
    static const bool ready = cipher.setUp(RecordFileSettings().passPhrase.c_str());
    if (!ready) std::abort();

    // The input as a file's contents.
    std::vector<uint8_t> bytes(data, data + size);
    if (recordFileDecipher(cipher, bytes.data(), bytes.size())) {
        uint16_t check = recordFileChecksum(bytes.data(), size - 2);
        if (bytes[size - 2] != (check & 0xFF) || bytes[size - 1] != (check >> 8)) std::abort();
        // Enciphering again gives the file back.
        cipher.crypt(bytes.data(), bytes.size());
        if (std::memcmp(bytes.data(), data, size) != 0) std::abort();
    }

    // The input as a stored name.
    std::string stored(reinterpret_cast<const char*>(data), size < 600 ? size : 600);
    stored = stored.c_str();
    std::string plain = recordFileDecodeName(cipher, stored.c_str());
    if (plain.size() != stored.size() / 2) std::abort();
    if (plain.find('\0') == std::string::npos &&
        recordFileNameMatches(plain.c_str(), "Log", "tmlog")) {
        RecordTime now;
        now.year = 2014;
        now.month = 10;
        now.day = 17;
        // A save's name sorts after the newest present, or there is none.
        const std::string stamp = plain.substr(3, 19);
        const std::string next = recordFileNextStamp(now, stamp);
        if (!next.empty() && next <= stamp) std::abort();
        if (recordFileDecodeName(cipher, recordFileEncodeName(cipher, plain).c_str()) != plain)
            std::abort();
    }
    // And as a plain name, matched directly.
    if (recordFileNameMatches(stored.c_str(), "L?g", "tmlog")) {
        const std::string stamp = stored.substr(3, 19);
        const std::string next = recordFileNextStamp(RecordTime(), stamp);
        if (!next.empty() && next <= stamp) std::abort();
    }
    recordFileSetNameIsBad(stored.c_str());
    return 0;
}
