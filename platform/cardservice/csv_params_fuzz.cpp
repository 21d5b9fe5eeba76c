// Fuzzes the splitting of key/value texts: the list holds the first pieces of the text, at most
// ten, and every key found leads to its first piece.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/cardservice/csv_params.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    const char* text = input.c_str();
    std::unique_ptr<KTR::GameServerInfo::CGameServerInfo> info(
        KTR::GameServerInfo::CGameServerInfo::Create());
    std::unique_ptr<KTR::CsvParams::CCsvParams> list(info->Parse(text));
    check(list != nullptr);

    // The pieces as the text holds them.
    std::string pieces[KTR::CsvParams::CCsvParams::kMaxParams];
    int count = 0;
    for (const char* p = text;; ++count) {
        const char* comma = std::strchr(p, ',');
        if (count < KTR::CsvParams::CCsvParams::kMaxParams)
            pieces[count] = comma ? std::string(p, comma) : std::string(p);
        if (!comma) break;
        p = comma + 1;
    }
    ++count;
    if (count > KTR::CsvParams::CCsvParams::kMaxParams)
        count = KTR::CsvParams::CCsvParams::kMaxParams;
    check(list->GetCount() == count);

    for (int i = 0; i < count; ++i) {
        size_t equals = pieces[i].find('=');
        if (equals == std::string::npos) continue;
        std::string key = pieces[i].substr(0, equals);
        KTR::CsvParam::CCsvParam* found = list->Find(key.c_str());
        check(found != nullptr && key == found->GetKey());
        // The first piece with that key.
        int first = 0;
        while (pieces[first].compare(0, key.size() + 1, key + "=") != 0) ++first;
        check(pieces[first].substr(key.size() + 1) == found->GetValue());
        check(list->GetValue(key.c_str()) == found->GetValue());
    }
    return 0;
}
