// sShader2's cache requests: building, checking, describing and digesting request records.
#include <cstdio>
#include <cstring>

#include "engine/core/crc32.h"
#include "engine/core/shader_digest.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_system.h"

using namespace shader_keys;

namespace {

// Bounds the digest list to 65536 words, or 256 KiB. Functions reached by several paths are listed
// again each time, so the list can grow much faster than the number of entries.
constexpr uint32_t kMaxDigestWords = 1u << 16;

// Copies instead of casting, since a record is plain bytes with no promised alignment. The caller
// must have checked that offset + 4 lies inside the record.
uint32_t word(const uint8_t* p, size_t offset) {
    uint32_t v;
    std::memcpy(&v, p + offset, 4);
    return v;
}
uint16_t half(const uint8_t* p, size_t offset) {
    uint16_t v;
    std::memcpy(&v, p + offset, 2);
    return v;
}
// Overwrites four bytes in place and never grows the vector, so the vector must have its final
// size first.
void put(std::vector<uint8_t>& out, size_t offset, uint32_t v) { std::memcpy(&out[offset], &v, 4); }

// The fields of a request record that lie inside `size` bytes.
struct Request {
    // Borrowed from the caller; the override accessors read through it, so the record must stay
    // alive as long as this view.
    const uint8_t* bytes = nullptr;
    uint32_t technique = 0;
    uint32_t layouts[4] = {};
    uint32_t encodings = 0;
    uint32_t pass = 0;
    uint32_t overrides = 0;

    // Decodes the fixed fields that buildRequest writes: technique at 16, layouts at 20 to 35,
    // encodings at 36, pass at 44 and override count at 46. The last test makes sure that the
    // announced overrides fit. The fields are already filled when that test fails, so use them
    // only after a true result.
    bool read(const uint8_t* record, size_t size) {
        if (!record || size < kRequestHeaderSize) return false;
        bytes = record;
        technique = word(record, 16);
        for (uint32_t i = 0; i < 4; ++i) layouts[i] = word(record, 20 + 4 * i);
        encodings = word(record, 36);
        pass = half(record, 44);
        overrides = half(record, 46);
        return kRequestHeaderSize + 8ull * overrides <= size;
    }
    // Overrides are 8-byte pairs behind the header: for o = 2 the reference is at header + 16 and
    // the value at header + 20. Valid for o below the override count.
    uint32_t overrideRef(uint32_t o) const { return word(bytes, kRequestHeaderSize + 8 * o); }
    uint32_t overrideValue(uint32_t o) const { return word(bytes, kRequestHeaderSize + 8 * o + 4); }
};

}  // namespace

// Packs a program selection into a record that checkRequest and digestProgramSource can replay
// against the same shader data. Only slots that differ from their defaults are stored. An empty
// vector means that the technique, pass or key was invalid, or that there were too many overrides;
// a null selection means the system's own slots.
std::vector<uint8_t> sShader2::buildRequest(uint32_t techniqueId, uint32_t pass,
                                            const cDraw::ObjectSlot* selection,
                                            const uint32_t layouts[4], uint32_t encodings) const {
    const uint32_t technique = resolveTechnique(techniqueId);
    if (!technique || pass >= mpView->getPassCount(technique)) return {};
    const cDraw::ObjectSlot* slots = selection ? selection : mSlots.data();
    static constexpr uint32_t kNoLayouts[4] = {};
    if (!layouts) layouts = kNoLayouts;
    uint32_t check = 0;
    bool valid = false;
    const uint32_t hash =
        computeProgramKey(technique, pass, slots, layouts, encodings, &check, &valid);
    if (!valid) return {};

    // Overrides from the stage functions, walking the bound functions, each entry once. A
    // function walked as a stage or as a bound function may still be a slot bound elsewhere,
    // and an overridden slot may still be walked as a stage: walking and recording keep apart.
    std::vector<std::pair<uint32_t, uint32_t>> overrides;
    // Marks functions already expanded, which ends the walk on call cycles and keeps shared
    // functions from being walked twice.
    std::vector<bool> seen(mEntryCount, false);
    std::vector<bool> recorded(mEntryCount, false);
    std::vector<std::pair<uint32_t, uint32_t>> stack;  // (entry, depth)
    // The stage order, together with the last-in-first-out stack, decides the order of the
    // overrides and so the bytes of the record.
    static constexpr PassStage kOrder[kStageCount] = {kStagePixel,    kStageHull, kStageDomain,
                                                      kStageGeometry, kStageVertex,
                                                      kStageCompute};
    for (PassStage stage : kOrder) {
        const uint32_t function = idIndex(mpView->getPassStage(technique, pass, stage));
        if (function) stack.emplace_back(function, 0);
        while (!stack.empty()) {
            const auto [index, depth] = stack.back();
            stack.pop_back();
            // An entry that is too deep is skipped before it is marked as seen, so a shorter path
            // found later can still expand it.
            if (index == 0 || index >= mEntryCount || seen[index] || depth > kMaxCallDepth ||
                mpView->getKind(index) != kKindFunction)
                continue;
            seen[index] = true;
            const uint16_t* children = mpView->getChildList(index);
            const uint32_t calls = mpView->getCallCount(index);
            const uint32_t total = calls + mpView->getOtherChildCount(index);
            for (uint32_t c = 0; c < total; ++c) {
                // The child list holds the called function slots first and the other children
                // after them: with 2 calls and 3 others, c = 0 and 1 are calls, and 2 to 4 are the
                // rest.
                const uint32_t child = children[c];
                const uint32_t value = slots[child].value;
                if (c < calls) {
                    // A function slot is at its default when its value leads back to its own
                    // index. If slot 12 is bound to function 30, the pair (id of 12, value) is
                    // recorded and the walk goes on with 30, not 12.
                    if (idIndex(value) != child && !recorded[child]) {
                        recorded[child] = true;
                        overrides.emplace_back(makeId(child), value);
                    }
                    stack.emplace_back(idIndex(value), depth + 1);
                } else if (mpView->getKind(child) == kKindOption && value != 0 &&
                           !recorded[child]) {
                    recorded[child] = true;
                    overrides.emplace_back(makeId(child), value);
                }
            }
        }
    }
    // The count is stored in 16 bits; a larger number would be cut and the record would no longer
    // match its length.
    if (overrides.size() > 0xFFFF) return {};
    // The zero fill also gives bytes 40 to 43, which are not written below, a fixed content.
    std::vector<uint8_t> out(kRequestHeaderSize + 8 * overrides.size(), 0);
    put(out, 0, hash);
    put(out, 4, check);
    put(out, 8, kRequestKind);
    // The size word counts from kRequestBaseSize, while the vector's length counts from
    // kRequestHeaderSize; with three overrides each of them grows by 24.
    put(out, 12, uint32_t(kRequestBaseSize + 8 * overrides.size()));
    // Writes the id of the resolved entry, so its index bits fit the loaded file even if those of
    // the id passed in did not.
    put(out, 16, makeId(technique));
    for (uint32_t i = 0; i < 4; ++i) put(out, 20 + 4 * i, layouts[i]);
    put(out, 36, encodings);
    const uint16_t passHalf = uint16_t(pass);
    const uint16_t countHalf = uint16_t(overrides.size());
    std::memcpy(&out[44], &passHalf, 2);
    std::memcpy(&out[46], &countHalf, 2);
    for (size_t o = 0; o < overrides.size(); ++o) {
        put(out, kRequestHeaderSize + 8 * o, overrides[o].first);
        put(out, kRequestHeaderSize + 8 * o + 4, overrides[o].second);
    }
    return out;
}

// Returns 1 when the record still describes the same program under the loaded shader data,
// otherwise 0. The key is computed afresh from the slots plus the overrides and compared with the
// stored hash and check, so a changed shader graph shows up as a mismatch.
uint32_t sShader2::checkRequest(const uint8_t* record, size_t size) const {
    Request request;
    if (!mpView || !request.read(record, size)) return 0;
    const uint32_t technique = idIndex(request.technique);
    if (technique == 0 || technique >= mEntryCount ||
        mpView->getKind(technique) != kKindTechnique ||
        request.pass >= mpView->getPassCount(technique))
        return 0;
    // A zero layout is an unused stream and passes; a non-zero one must lead to an input layout
    // whose object exists.
    for (uint32_t id : request.layouts) {
        const uint32_t index = idIndex(id);
        if (id && (index >= mEntryCount || mpView->getKind(index) != kKindInputLayout ||
                   !getEntryObject(index)))
            return 0;
    }
    // The overrides go into a copy, so the system's own slot table is not changed by a check.
    std::vector<cDraw::ObjectSlot> slots = mSlots;
    for (uint32_t o = 0; o < request.overrides; ++o) {
        const uint32_t index = idIndex(request.overrideRef(o));
        if (index == 0 || index >= mEntryCount) return 0;
        const uint32_t kind = mpView->getKind(index);
        // An override of another kind leaves the copy alone and does not by itself refuse the
        // record.
        if (kind == kKindFunction || kind == kKindOption) slots[index].value = request.overrideValue(o);
    }
    uint32_t check = 0;
    bool valid = false;
    const uint32_t hash = computeProgramKey(technique, request.pass, slots.data(), request.layouts,
                                            request.encodings, &check, &valid);
    return valid && hash == word(record, 0) && check == word(record, 4) ? 1u : 0u;
}

// Writes one line of text for a request: a head with key, technique, pass and layouts, then one
// part per override. The output is cleared first, so an unreadable record leaves an empty string.
// Each part goes through a 512-byte buffer and is cut there if longer.
void sShader2::formatShaderKey(std::string& out, const char* name, const uint8_t* record,
                               size_t size) const {
    out.clear();
    Request request;
    if (!mpView || !request.read(record, size)) return;
    const uint32_t technique = idIndex(request.technique);
    const char* techniqueName =
        technique && technique < mEntryCount ? mpView->getName(technique) : "";
    char text[512];
    // The check word comes before the hash, the order in which loadFromCache also passes them for
    // its file name. Ids are printed without their index bits, so the text does not change when an
    // entry moves to another index.
    std::snprintf(text, sizeof(text),
                  "[SHADERKEY]:%s\\%s:%08x%08x-%04x-%04x-%04x:%s-%d:%08x-%08x-%08x-%08x:%08x",
                  const_cast<sShader2*>(this)->getPlatformName(-1), name ? name : "",
                  word(record, 4), word(record, 0), word(record, 8), word(record, 12),
                  request.overrides, techniqueName, int(request.pass),
                  idWithoutIndex(request.layouts[0]), idWithoutIndex(request.layouts[1]),
                  idWithoutIndex(request.layouts[2]), idWithoutIndex(request.layouts[3]),
                  request.encodings);
    out = text;
    for (uint32_t o = 0; o < request.overrides; ++o) {
        const uint32_t ref = request.overrideRef(o);
        const uint32_t value = request.overrideValue(o);
        const uint32_t index = idIndex(ref);
        const uint32_t kind = index < mEntryCount ? mpView->getKind(index) : ~0u;
        // The value's meaning depends on the slot: for a function it is an id and loses its index
        // bits, for an option it is a plain number printed whole, and for other kinds only the
        // reference is printed.
        if (kind == kKindFunction)
            std::snprintf(text, sizeof(text), ":%08x-%08x", idWithoutIndex(ref), idWithoutIndex(value));
        else if (kind == kKindOption)
            std::snprintf(text, sizeof(text), ":%08x-%08x", idWithoutIndex(ref), value);
        else
            std::snprintf(text, sizeof(text), ":%08x", idWithoutIndex(ref));
        out += text;
    }
}

// Digests everything the requested program depends on into five words. It applies the overrides to
// a copy of the slots, lists the content hashes of the entries reached, and hashes that list. The
// order and the repeats in the list are part of the result: rearranging the steps below changes
// every digest. On failure out is left untouched.
bool sShader2::digestProgramSource(const uint8_t* record, size_t size, uint32_t out[5],
                                   int32_t level) const {
    Request request;
    if (!mpView || !request.read(record, size)) return false;
    const uint32_t technique = idIndex(request.technique);
    if (technique == 0 || technique >= mEntryCount ||
        mpView->getKind(technique) != kKindTechnique ||
        request.pass >= mpView->getPassCount(technique))
        return false;

    std::vector<cDraw::ObjectSlot> slots = mSlots;
    // Tells for which buffers the slot value holds a CRC of replacement data, to be used instead
    // of the entry's content hash.
    std::vector<bool> replaced(mEntryCount, false);
    for (uint32_t o = 0; o < request.overrides; ++o) {
        const uint32_t ref = request.overrideRef(o);
        const uint32_t value = request.overrideValue(o);
        const uint32_t index = idIndex(ref);
        if (index == 0 || index >= mEntryCount) return false;
        const uint32_t kind = mpView->getKind(index);
        if (kind == kKindConstantBuffer) {
            // Replacement data: its CRC (words fed most significant byte first, continued
            // from the override's id bits) stands for the buffer.
            if (!value) continue;
            // For a constant buffer the override value is a byte offset into the record itself.
            // The sum is made in 64 bits so that an offset near the top of the 32-bit range cannot
            // wrap past the test: offset 0x40 with 4 words needs a size of at least 0x50.
            const uint32_t words = mpView->getBufferWords(index);
            if (uint64_t(value) + 4ull * words > size) return false;
            uint32_t crc = idWithoutIndex(ref);
            for (uint32_t w = 0; w < words; ++w) {
                const uint32_t v = word(record, value + 4 * w);
                // Splitting by shifts fixes the byte order: the word 0x11223344 is fed as 11 22 33
                // 44 on any machine.
                const uint8_t bytes[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8),
                                          uint8_t(v)};
                crc = crc32UpdateBytes(bytes, 4, crc);
            }
            slots[index].value = crc;
            replaced[index] = true;
        } else {
            slots[index].value = value;
        }
    }

    std::vector<uint32_t> list;
    bool overflow = false;
    // Once the limit is hit, further words are dropped and the flag makes the whole digest fail,
    // so a shortened list is never hashed.
    auto push = [&](uint32_t v) {
        if (list.size() >= kMaxDigestWords)
            overflow = true;
        else
            list.push_back(v);
    };
    auto entryWord = [&](uint32_t index) {
        return replaced[index] ? slots[index].value : mpView->getContentHash(index);
    };
    // A function's dependencies (function slots through their bound functions), then itself.
    auto function = [&](auto&& self, uint32_t index, uint32_t depth) -> void {
        if (index == 0 || index >= mEntryCount || overflow) return;
        // A cycle or an overlong chain makes the digest fail, whereas buildRequest just skips
        // entries that are too deep.
        if (depth > kMaxCallDepth) {
            overflow = true;
            return;
        }
        if (mpView->getKind(index) == kKindFunction) {
            const uint16_t* deps = mpView->getDependencies(index);
            for (uint32_t d = 0; d < mpView->getDependencyCount(index); ++d) {
                const uint32_t dep = deps[d];
                if (dep != 0 && mpView->getKind(dep) == kKindFunction)
                    self(self, idIndex(slots[dep].value), depth + 1);
                else if (dep != 0)
                    push(entryWord(dep));
            }
        }
        push(entryWord(index));
    };

    // Each non-zero nibble picks an output encoder: 0x21 walks encoder 1 for the lowest nibble,
    // then encoder 2 for the next, and nothing for the other six.
    for (uint32_t nibble = 0; nibble < 8; ++nibble) {
        const uint32_t n = (request.encodings >> (4 * nibble)) & 0xF;
        if (n) function(function, getOutputEncoder(n), 0);
    }
    // Buffers that the shader file does not name are passed over without a mark in the list.
    for (const char* name : kDigestConstantBuffers)
        if (const uint32_t index = idIndex(findByName(name))) push(entryWord(index));
    auto stage = [&](PassStage s) {
        return idIndex(mpView->getPassStage(technique, request.pass, s));
    };
    function(function, stage(kStageVertex), 0);
    // The extra stages count only at the levels named here: at level 4 geometry and compute are
    // listed, at level 5 hull and domain come before them. A stage without a function has index 0
    // and adds nothing.
    if (level == 5) {
        function(function, stage(kStageHull), 0);
        function(function, stage(kStageDomain), 0);
    }
    if (level >= 3 && level <= 5) {
        function(function, stage(kStageGeometry), 0);
        function(function, stage(kStageCompute), 0);
    }
    function(function, stage(kStagePixel), 0);
    for (uint32_t id : request.layouts) {
        // An unused or out-of-range layout is skipped here rather than refused.
        const uint32_t index = idIndex(id);
        if (index && index < mEntryCount) push(entryWord(index));
    }
    function(function, stage(kStageVertex), 0);
    function(function, stage(kStagePixel), 0);
    if (overflow) return false;

    // Words are laid out most significant byte first, so the digest does not depend on the byte
    // order of the host.
    std::vector<uint8_t> bytes(list.size() * 4);
    for (size_t i = 0; i < list.size(); ++i) {
        const uint32_t v = list[i];
        bytes[4 * i] = uint8_t(v >> 24);
        bytes[4 * i + 1] = uint8_t(v >> 16);
        bytes[4 * i + 2] = uint8_t(v >> 8);
        bytes[4 * i + 3] = uint8_t(v);
    }
    JxDigest().compute(bytes.data(), uint32_t(bytes.size()), out);
    return true;
}
