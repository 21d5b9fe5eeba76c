/*
 * Turns CPUID answers, a logical processor count and a raw name into a JxProcessorInfo.
 * detectHostProcessor looks in the override slot first; only when it is empty does it gather the
 * host's own inputs and hand them to detectProcessor, which keeps nothing between calls. The slot
 * is shared by the whole process and has no lock, so installing an override must not overlap with
 * a detection on another thread.
 */
#include "engine/framework/processor_info.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

class HostCpuid final : public JxCpuid {
public:
    bool isAvailable() const override {
#if defined(__x86_64__) || defined(__i386__)
        return __get_cpuid_max(0, nullptr) != 0;
#else
        return false;
#endif
    }
    JxCpuidResult query(uint32_t leaf, uint32_t subleaf) const override {
        JxCpuidResult r;
#if defined(__x86_64__) || defined(__i386__)
        __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
#else
        (void)leaf;
        (void)subleaf;
#endif
        return r;
    }
};

bool isBit(uint32_t word, int bit) {
    return ((word >> bit) & 1u) != 0;
}

bool vendorIs(const JxCpuidResult& leaf0, const char* vendor) {
    // CPUID leaf 0 spells the vendor in the order EBX, EDX, ECX: "Genu", "ineI", "ntel". The
    // thirteenth byte ends the string for strcmp.
    char text[13];
    std::memcpy(text, &leaf0.ebx, 4);
    std::memcpy(text + 4, &leaf0.edx, 4);
    std::memcpy(text + 8, &leaf0.ecx, 4);
    text[12] = '\0';
    return std::strcmp(text, vendor) == 0;
}

// The value of the first "model name" line of /proc/cpuinfo, or empty.
void readModelName(char* out, size_t outSize) {
    out[0] = '\0';
    std::FILE* file = std::fopen("/proc/cpuinfo", "r");
    if (!file) return;
    char line[512];
    while (std::fgets(line, sizeof(line), file)) {
        if (std::strncmp(line, "model name", 10) != 0) continue;
        const char* colon = std::strchr(line, ':');
        if (!colon) continue;
        // Copying starts right after the colon, so a blank that follows it is still there;
        // normaliseProcessorName drops it later. A value too long for the buffer is cut, not
        // refused.
        std::snprintf(out, outSize, "%s", colon + 1);
        size_t n = std::strlen(out);
        while (n > 0 && (out[n - 1] == '\n' || out[n - 1] == '\r')) out[--n] = '\0';
        break;
    }
    std::fclose(file);
}

std::optional<JxProcessorInfo>& overrideSlot() {
    static std::optional<JxProcessorInfo> slot;
    return slot;
}

}  // namespace

const JxCpuid& hostCpuid() {
    static const HostCpuid cpuid;
    return cpuid;
}

void normaliseProcessorName(const char* raw, char* out, size_t outSize) {
    if (outSize == 0) return;
    size_t n = 0;
    if (raw) {
        while (*raw == ' ' || *raw == '\t') ++raw;
        for (; *raw && n + 1 < outSize; ++raw) {
            const bool blank = *raw == ' ' || *raw == '\t';
            // Tabs are written as blanks, so looking at the last character written is enough to
            // spot a run. A run at the end of the name still leaves one blank.
            if (blank && n > 0 && out[n - 1] == ' ') continue;
            out[n++] = blank ? ' ' : *raw;
        }
    }
    out[n] = '\0';
}

void detectProcessor(JxProcessorInfo* out, const JxCpuid& cpuid, uint32_t logicalProcessors,
                     const char* rawName) {
    *out = JxProcessorInfo{};
    normaliseProcessorName(rawName, out->name, sizeof(out->name));
    // hardware_concurrency may answer 0 when the count is unknown; the result then still reports
    // one processor.
    out->logicalProcessorNum = logicalProcessors ? logicalProcessors : 1;
    // Without CPUID the name and the logical count are already filled in, while caps stays 0 and
    // coreNum stays 1.
    if (!cpuid.isAvailable()) return;

    const JxCpuidResult leaf0 = cpuid.query(0, 0);
    uint32_t logicalPerPackage = 1;
    uint32_t coresPerPackage = 1;
    if (leaf0.eax >= 1) {
        const JxCpuidResult leaf1 = cpuid.query(1, 0);
        if (isBit(leaf1.edx, 23)) out->caps |= kJxCpuMMX;
        if (isBit(leaf1.edx, 25)) {
            out->caps |= kJxCpuSSE;
            if (isBit(leaf1.edx, 26)) {
                out->caps |= kJxCpuSSE2;
                if (isBit(leaf1.ecx, 0)) out->caps |= kJxCpuSSE3;
            }
        }
        if (isBit(leaf1.edx, 28)) {
            out->hyperThreading = true;
            // This count is read only when the hyper-threading bit is set; otherwise one logical
            // processor per package is assumed.
            logicalPerPackage = (leaf1.ebx >> 16) & 0xff;
        }
    }

    if (vendorIs(leaf0, "GenuineIntel")) {
        // The top six bits of EAX hold the core count minus one, so a field of 3 means 4 cores.
        // Leaf 4 is asked only if leaf 0 reports it.
        if (leaf0.eax > 3) coresPerPackage = (cpuid.query(4, 0).eax >> 26) + 1;
    } else if (vendorIs(leaf0, "AuthenticAMD")) {
        const uint32_t highestExtended = cpuid.query(0x80000000u, 0).eax;
        if (highestExtended != 0) {
            const JxCpuidResult ext1 = cpuid.query(0x80000001u, 0);
            if (isBit(ext1.edx, 23)) out->caps |= kJxCpuMMX;
            if (isBit(ext1.edx, 22)) out->caps |= kJxCpuMMXExt;
            if (isBit(ext1.edx, 31)) {
                out->caps |= kJxCpu3DNow;
                if (isBit(ext1.edx, 30)) out->caps |= kJxCpu3DNowExt;
            }
            if (highestExtended >= 0x80000008u) {
                coresPerPackage = (cpuid.query(0x80000008u, 0).ecx & 0xff) + 1;
                // Here the cores themselves are the logical processors, so this replaces the count
                // from leaf 1. With an ECX low byte of 5, both per-package values become 6.
                if (isBit(ext1.ecx, 0)) logicalPerPackage = coresPerPackage;
            }
        }
    }

    const uint32_t logical = out->logicalProcessorNum;
    if (logicalPerPackage == logical) {
        out->coreNum = coresPerPackage;
    } else if (logicalPerPackage != 0 && logical % logicalPerPackage == 0) {
        out->coreNum = coresPerPackage * (logical / logicalPerPackage);
    }
}

void detectHostProcessor(JxProcessorInfo* out) {
    if (overrideSlot()) {
        *out = *overrideSlot();
        return;
    }
    char rawName[JxProcessorInfo::kNameSize];
    readModelName(rawName, sizeof(rawName));
    detectProcessor(out, hostCpuid(), std::thread::hardware_concurrency(), rawName);
}

void setProcessorInfoOverride(const JxProcessorInfo* info) {
    if (info)
        overrideSlot() = *info;
    else
        overrideSlot().reset();
}
