// Shared by the sound loader fuzz targets: a resource root holding the files the seeds name,
// and a fresh resource manager for each input.
//
// The root (made once, removed at exit) holds under its native folder:
//   sound\se\wave\pl00_00 .. pl00_03  ADPCM sources ("xsew")
//   sound\se\pl00                     a bank of one group per wave ("sbkr")
//   sound\bgm\bgm_battle, bgm_ending, bgm_title  Ogg Vorbis sources ("sngw")
// A manager lives for one input only: a reference a loader keeps past its release leaves the
// resource unreachable once the manager is gone, where LeakSanitizer reports it.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/framework/resource_system.h"
#include "engine/sound/sound_bank.h"
#include "engine/sound/sound_source.h"
#include "engine/sound/sound_speaker_table.h"
#include "os/audio/audio_adpcm.h"
#include "os/audio/audio_bytes.h"
#include "os/file/file_test_support.h"
#include "tools/audio/sound_source_file.h"

namespace soundfuzz {

using audio::bytes::putU32;

inline std::vector<int16_t> tone(size_t frames, uint32_t channels) {
    std::vector<int16_t> pcm(frames * channels);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t((i * 1237) % 20000 - 10000);
    return pcm;
}

// A small ADPCM source: 256 mono frames with a loop.
inline std::vector<uint8_t> makeWave() {
    const std::vector<int16_t> pcm = tone(256, 1);
    return tools::makeAdpcmSourceFile(audio::makeAdpcmFormat(1, 22050, 64), pcm.data(), 256,
                                      tools::FrameLoop{64, 192}, {2024, 5, 6, 7, 8, 9});
}

// A small Ogg Vorbis source: 2048 mono frames with a loop, a period and a marker.
inline std::vector<uint8_t> makeMusic() {
    const std::vector<int16_t> pcm = tone(2048, 1);
    tools::VorbisSettings settings;
    settings.channels = 1;
    settings.sampleRate = 22050;
    settings.quality = 0.0f;
    tools::SourceTags tags;
    tags.time = tools::SourceTags::Time{2024, 5, 6, 7, 8, 9};
    tags.loopStart = 256;
    tags.loopEnd = 1792;
    tags.periods = {{512, 100}};
    tags.markers = {{1, 1024}};
    std::vector<uint8_t> out;
    if (!tools::makeVorbisSourceFile(pcm.data(), pcm.size(), settings, tags, out)) out.clear();
    return out;
}

// A bank of one group per wave (group i plays record i, note and velocity any).
inline std::vector<uint8_t> makeBank(const std::vector<std::string>& waves) {
    std::vector<uint8_t> out;
    const uint32_t n = uint32_t(waves.size());
    for (uint32_t w : {rSoundBank::kMagic, rSoundBank::kVersion, n, n, 1u}) putU32(out, w);
    for (uint32_t i = 0; i < n; ++i) {
        putU32(out, i | 1u << 17);
        putU32(out, i);
        putU32(out, 0);
    }
    for (const std::string& path : waves) {
        out.insert(out.end(), path.begin(), path.end());
        out.push_back(0);
        uint8_t record[rSoundBank::kRecordBytes] = {};
        const uint32_t type = rSoundSourceMSADPCM::DTI.getId();
        std::memcpy(record, &type, 4);
        record[25] = 127;  // velocity high
        record[77] = 127;  // note high
        out.insert(out.end(), record, record + sizeof(record));
    }
    putU32(out, 0x3F800000u);  // keyed entry: gain 1, key 0, pitch 0
    putU32(out, 0);
    return out;
}

inline void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) abort();
    std::filesystem::create_directories(path.parent_path());
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!f) abort();
}

inline std::string gRoot;

// The root directory, made on first use.
inline const std::string& root() {
    if (!gRoot.empty()) return gRoot;
    static os::test::TempDir dir;  // removed at exit
    if (dir.path().empty()) abort();
    gRoot = dir.path();
    const std::filesystem::path native = std::filesystem::path(gRoot) / "nativePC" / "sound";
    std::vector<std::string> waves;
    const std::vector<uint8_t> wave = makeWave();
    for (int i = 0; i < 4; ++i) {
        const std::string name = "pl00_0" + std::to_string(i);
        writeFile(native / "se" / "wave" / (name + ".xsew"), wave);
        waves.push_back("sound\\se\\wave\\" + name);
    }
    writeFile(native / "se" / "pl00.sbkr", makeBank(waves));
    const std::vector<uint8_t> music = makeMusic();
    for (const char* name : {"bgm_battle", "bgm_ending", "bgm_title"})
        writeFile(native / "bgm" / (std::string(name) + ".sngw"), music);
    return gRoot;
}

// A resource manager over the root for one input.
inline std::unique_ptr<sResource> makeManager() {
    sResource::Setup setup;
    setup.rootDirectory = root().c_str();
    setup.processorCount = 1;
    setup.setEngineDirectory = false;
    return std::make_unique<sResource>(sResource::kMinRingSize, setup);
}

// Loads a resource of `type` from the bytes, as an archive entry is loaded (load, then
// completeLoad); null when it does not load.
inline cResource* loadFromMemory(sResource& manager, JxDTI* type, const uint8_t* data,
                                 size_t size) {
    std::vector<uint8_t> copy(data, data + size);
    JxMemoryStream stream(copy.data(), uint32_t(copy.size()), JxMemoryStream::kModeRead);
    return manager.createFromStream(&stream, type, "fuzz\\input", 2);
}

// Saves a resource into memory; true with the bytes when it saves.
inline bool saveToMemory(cResource* resource, std::vector<uint8_t>& out) {
    JxMemoryStream stream;
    if (!resource->save(&stream)) return false;
    out.assign(stream.getBuffer(), stream.getBuffer() + stream.tell());
    return true;
}

// Reads every speaker of a set and every point of their curves (the ranges load accepted).
inline float readSpeakerSet(const SoundSpeakerTables& tables, const SoundSpeakerSet* set) {
    float sum = 0.0f;
    if (!set) return sum;
    const SoundSpeaker* speakers = tables.getSpeakers(*set);
    for (uint32_t s = 0; speakers && s < set->speakerCount; ++s) {
        sum += speakers[s].position[0] + speakers[s].orientation[2];
        const SoundDirectionalCurve* curve = tables.getCurve(speakers[s]);
        if (!curve) continue;
        const SoundCurvePoint* points = tables.getPoints(*curve);
        for (uint32_t p = 0; points && p < curve->pointCount; ++p) sum += points[p].level;
    }
    return sum;
}

}  // namespace soundfuzz
