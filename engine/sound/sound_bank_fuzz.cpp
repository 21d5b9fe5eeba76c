// libFuzzer target: the sound bank loader over arbitrary bytes, loaded from memory through a
// resource manager whose root holds the sources the seeds name (sound_fuzz_support.h).
//
// A loaded bank is read through: every group found by its number with its records and their
// sources, selections of every group, keyed entries; then it is saved, and what it saves loads
// again with the same counts. Releasing the bank must release every source it took.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/sound/sound_bank.h"
#include "engine/sound/sound_fuzz_support.h"
#include "engine/sound/sound_source.h"

namespace {

uint8_t countRecord(const rSoundBank::Record* record, void* user, uint32_t) {
    if (record->source && !record->source->isLoaded()) __builtin_trap();
    ++*static_cast<uint32_t*>(user);
    return 1;
}

void readThrough(const rSoundBank& bank) {
    for (uint32_t g = 0; g < bank.getGroupCount(); ++g) {
        const rSoundBank::Group& group = bank.getGroups()[g];
        const rSoundBank::Group* found = bank.findGroup(group.number());
        if (!found || found->number() != group.number()) __builtin_trap();
        const rSoundBank::Record* records = bank.getGroupRecords(&group);
        for (uint32_t r = 0; r < group.recordCount(); ++r) {
            volatile uint32_t sum = records[r].typeId() + records[r].weight();
            (void)sum;
            if (bank.getRecordIndex(&records[r]) >= int32_t(bank.getRecordCount())) __builtin_trap();
        }
        uint32_t accepted = 0;
        bank.select(countRecord, &accepted, group.number(), 255, 64);
    }
    for (uint32_t key = 0; key < 4; ++key) bank.findKeyedEntry(key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::unique_ptr<sResource> manager = soundfuzz::makeManager();
    cResource* loaded = soundfuzz::loadFromMemory(*manager, &rSoundBank::DTI, data, size);
    if (loaded) {
        auto* bank = static_cast<rSoundBank*>(loaded);
        readThrough(*bank);
        std::vector<uint8_t> saved;
        if (!soundfuzz::saveToMemory(bank, saved)) __builtin_trap();
        rSoundBank again;
        JxMemoryStream in(saved.data(), uint32_t(saved.size()), JxMemoryStream::kModeRead);
        if (!again.load(&in) || !again.completeLoad()) __builtin_trap();
        if (again.getGroupCount() != bank->getGroupCount() ||
            again.getRecordCount() != bank->getRecordCount() ||
            again.getKeyedCount() != bank->getKeyedCount())
            __builtin_trap();
        again.unloadAll();
        bank->release();
    }
    return 0;
}
