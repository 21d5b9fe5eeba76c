// libFuzzer target: enciphered files as the encrypted file reader reads them.
//
// The input is a key length byte (modulo 33), the key text, a signed size adjustment byte and
// the file's bytes. The file is read with size = file length + adjustment (at least 0). A
// request completes exactly when the file holds at least its size, and then the caller's buffer
// holds the RC4 decipherment of the file's first size bytes; nothing is written past the size.
// The file is read twice, by two requests queued at once on a reader of the input's own, into
// two buffers; the second request starts once the first one's thread has ended. The reader is
// destroyed before the input ends, so its threads and piece buffers are gone (a reader kept
// across inputs still held them as the next began, and the leak checks of a forked campaign,
// taken at that moment, counted them as leaks).
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "os/crypto/rc4.h"
#include "platform/network/encrypted_file_reader.h"

namespace {

std::mutex gLock;
std::condition_variable gEnded;
uint8_t* gBuffers[2] = {nullptr, nullptr};
int32_t gStatus[2] = {0, 0};
int gEnds = 0;

void onProgress(const ReaderRequest* request, uint8_t*, uint32_t, int32_t status, void*) {
    if (status == 0) return;
    std::lock_guard<std::mutex> l(gLock);
    for (int i = 0; i < 2; ++i)
        if (request->buffer == gBuffers[i]) {
            if (gStatus[i] != 0) abort();  // a request ends once
            gStatus[i] = status;
            ++gEnds;
        }
    gEnded.notify_all();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        char name[] = "/tmp/jxreaderfuzz.XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        return std::string(name);
    }();
    if (size < 2) return 0;
    const size_t keyLength = std::min<size_t>(data[0] % 33, size - 1);
    const std::string key(reinterpret_cast<const char*>(data + 1), keyLength);
    if (key.find('\0') != std::string::npos || 1 + keyLength >= size) return 0;
    const int adjust = static_cast<int8_t>(data[1 + keyLength]);
    const uint8_t* file = data + 2 + keyLength;
    const size_t fileSize = size - 2 - keyLength;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(file, 1, fileSize, f);
    fclose(f);
    const size_t want = size_t(std::max<long>(0, long(fileSize) + adjust));
    std::vector<uint8_t> buffers[2] = {std::vector<uint8_t>(want + 8, 0xA5), std::vector<uint8_t>(want + 8, 0xA5)};
    {
        std::lock_guard<std::mutex> l(gLock);
        for (int i = 0; i < 2; ++i) gBuffers[i] = buffers[i].data(), gStatus[i] = 0;
        gEnds = 0;
    }
    {
        EncryptedFileReader reader(&onProgress, nullptr);
        for (std::vector<uint8_t>& buffer : buffers)
            if (!reader.enqueue(path.c_str(), key.c_str(), buffer.data(), uint32_t(want))) abort();
        std::unique_lock<std::mutex> l(gLock);
        gEnded.wait(l, [] { return gEnds == 2; });
    }
    for (int r = 0; r < 2; ++r) {
        const std::vector<uint8_t>& buffer = buffers[r];
        if ((gStatus[r] == 1) != (fileSize >= want)) abort();
        for (size_t i = want; i < buffer.size(); ++i)
            if (buffer[i] != 0xA5) abort();
    }
    if (gStatus[0] == 1) {
        crypto::Rc4Key128 k;
        if (!crypto::deriveRc4Key128(key.c_str(), &k)) abort();
        std::vector<uint8_t> expected(file, file + want);
        crypto::Rc4 rc4(k.data(), k.size());
        rc4.apply(expected.data(), expected.size());
        for (const std::vector<uint8_t>& buffer : buffers)  // an empty vector has no data
            if (want != 0 && memcmp(expected.data(), buffer.data(), want) != 0) abort();
    }
    return 0;
}
