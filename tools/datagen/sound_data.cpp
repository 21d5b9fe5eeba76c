#include "tools/datagen/sound_data.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

#include "engine/core/jx_stream.h"
#include "engine/sound/default_sound_manifest.h"
#include "engine/sound/sound_bank.h"
#include "engine/sound/sound_request.h"
#include "engine/sound/sound_source.h"
#include "engine/sound/sound_stream_request.h"
#include "game/logic/runtime/game_manifest.h"
#include "os/audio/audio_adpcm.h"
#include "tools/audio/sound_source_file.h"

namespace datagen {

namespace {

using default_sound::SoundRecord;

// The resource system's folder of native resources (class attribute bit 4), under the root.
constexpr char kNativeFolder[] = "nativePC";

constexpr tools::SourceTags::Time kSourceTime = {2024, 4, 1, 12, 0, 0};

// --- synthesis ----------------------------------------------------------------------------------

// Frequency `semitones` above 55 Hz.
float noteHz(uint32_t semitones) {
    return float(tools::noteHz(semitones));
}

constexpr uint32_t kPentatonic[5] = {0, 2, 4, 7, 9};

// Voices: per character a waveform and a register two semitones apart; per voice number a pitch
// contour and a length; the alternate takes (32-63) a minor third higher and without vibrato.
constexpr tools::Waveform kVoiceWaves[3] = {tools::Waveform::Saw, tools::Waveform::Square,
                                            tools::Waveform::Triangle};
struct Contour {
    int32_t start, end;  // semitones from the register
};
constexpr Contour kVoiceContours[8] = {{0, 0},  {0, 5},   {0, 12}, {7, 0},
                                       {12, 0}, {7, -7},  {5, -5}, {-5, 7}};
constexpr float kVoiceSeconds[4] = {0.07f, 0.10f, 0.13f, 0.16f};
constexpr uint32_t kVoiceBaseSemitone = 12;  // 110 Hz for character 0
constexpr uint32_t kVoiceAlternate = 32;

// --- file images --------------------------------------------------------------------------------

class Image {
public:
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) mBytes.push_back(uint8_t(v >> (8 * i)));
    }
    void bytes(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        mBytes.insert(mBytes.end(), p, p + size);
    }
    void text(const std::string& s) { bytes(s.c_str(), s.size() + 1); }
    void align(size_t n) {
        while (mBytes.size() % n) mBytes.push_back(0);
    }
    std::vector<uint8_t> take() { return std::move(mBytes); }

private:
    std::vector<uint8_t> mBytes;
};

constexpr uint32_t kNoTable = 0xFFFFFFFFu;
constexpr uint8_t kRootKey = 60;

// One bank record per sound: the source, played as recorded (fixed root key, full volume over
// every velocity and note).
std::vector<uint8_t> bankRecord() {
    std::vector<uint8_t> r(rSoundBank::kRecordBytes, 0);
    const uint32_t typeId = rSoundSourceMSADPCM::DTI.getId();
    for (int i = 0; i < 4; ++i) r[i] = uint8_t(typeId >> (8 * i));
    r[4] = 0;     // key mode 0: sampled
    r[5] = 0x01;  // fixed root key
    r[9] = 127;           // volume
    r[10] = r[11] = 127;  // random volume range (not enabled)
    r[24] = 0;
    r[25] = 127;          // velocity range
    r[26] = r[27] = 127;  // volume at the lowest and highest velocity
    r[52] = 127;          // sustain level
    r[75] = kRootKey;
    r[76] = 0;
    r[77] = 127;  // note range
    return r;
}

struct BankSound {
    uint32_t number;
    std::string sourcePath;
};

// Group N holds the one record of sound N.
std::vector<uint8_t> bankImage(const std::vector<BankSound>& sounds) {
    Image out;
    const uint32_t count = uint32_t(sounds.size());
    for (uint32_t w : {rSoundBank::kMagic, rSoundBank::kVersion, count, count, 0u}) out.u32(w);
    for (uint32_t i = 0; i < count; ++i) {
        out.u32(sounds[i].number | 1u << 17);  // one record
        out.u32(i);
        out.u32(0);  // no random choice
    }
    const std::vector<uint8_t> record = bankRecord();
    for (const BankSound& s : sounds) {
        out.text(s.sourcePath);
        out.bytes(record.data(), record.size());
    }
    return out.take();
}

// The fields sound-effect and stream entries share: no group keys, links, curves, equalisers or
// speaker set; centred at full volume, no sends, may steal, Doppler as heard.
template <class Entry>
Entry sharedEntryFields(uint32_t number, uint8_t priority) {
    Entry e{};
    e.number = uint16_t(number);
    e.groupKey[0] = e.groupKey[1] = e.groupKey[2] = -1;
    e.priority = priority;
    e.stealFlag = 1;
    e.nextRequestNo = -1;  // chains are the host's
    e.panAngle = -1;
    e.volume = 0.0f;
    e.reverbSend = -96.0f;
    e.volumeCurve = e.reverbCurve = e.directionalSet = -1;
    e.lfeSend = -96.0f;
    e.lfeCurve = -1;
    e.centrePercent = 100;
    e.externalEq = e.reverbEq = -1;
    e.dopplerScale = 1.0f;
    e.speakerSetIndex = -1;
    return e;  // the reference words stay 0: load fills them
}

rSoundRequest::Entry requestEntry(uint32_t number, uint32_t category, uint8_t priority) {
    auto e = sharedEntryFields<rSoundRequest::Entry>(number, priority);
    e.noteA = kRootKey;
    e.velocityB = 127;
    e.category = category;
    e.type = rSoundRequest::kTypePlay;
    e.groupNo = uint16_t(number);
    e.bankIndex = 0;
    return e;
}

std::vector<uint8_t> requestImage(const std::vector<rSoundRequest::Entry>& entries,
                                  const std::string& bankPath) {
    Image out;
    const uint32_t count = uint32_t(entries.size());
    const uint32_t pathTable = rSoundRequest::kHeaderBytes + count * rSoundRequest::kEntryBytes;
    for (uint32_t w : {rSoundRequest::kMagic, rSoundRequest::kVersion, count, 0u, 0u, 0u, 0u,
                       pathTable, kNoTable, kNoTable, kNoTable, kNoTable})
        out.u32(w);
    out.bytes(entries.data(), entries.size() * sizeof(rSoundRequest::Entry));
    out.u32(pathTable + 4);
    out.text(bankPath);
    out.align(16);
    return out.take();
}

rSoundStreamRequest::Entry streamEntry(uint32_t number, uint32_t stream) {
    auto e = sharedEntryFields<rSoundStreamRequest::Entry>(number, 100);
    e.category = 1;  // BGM
    e.type = 1;      // start
    e.kind = rSoundStreamRequest::kKindStreamed;
    e.streamIndex = int32_t(stream);
    return e;
}

std::vector<uint8_t> streamRequestImage(std::vector<rSoundStreamRequest::StreamRecord> streams,
                                        const std::vector<std::string>& paths,
                                        const std::vector<rSoundStreamRequest::Entry>& entries) {
    using R = rSoundStreamRequest;
    Image out;
    const uint32_t streamCount = uint32_t(streams.size());
    const uint32_t count = uint32_t(entries.size());
    const uint32_t entryTable = R::kHeaderBytes + streamCount * R::kStreamRecordBytes;
    for (uint32_t w : {R::kMagic, R::kVersion, streamCount, count, 0u, 0u, 0u, 0u,
                       R::kHeaderBytes, entryTable, kNoTable, kNoTable, kNoTable, kNoTable})
        out.u32(w);
    // Paths follow the aligned entry table, in stream order.
    uint32_t pathAt = entryTable + count * R::kEntryBytes;
    pathAt = (pathAt + 15) & ~15u;
    for (uint32_t i = 0; i < streamCount; ++i) {
        streams[i].pathOffset = pathAt;
        pathAt += uint32_t(paths[i].size() + 1);
    }
    out.bytes(streams.data(), streams.size() * sizeof(R::StreamRecord));
    out.bytes(entries.data(), entries.size() * sizeof(R::Entry));
    out.align(16);
    for (const std::string& p : paths) out.text(p);
    return out.take();
}

// Runs job(i) for i in [0, count) on a few threads; each job writes only its own slot.
void runParallel(size_t count, const std::function<void(size_t)>& job) {
    const uint32_t cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t threads = std::min<size_t>({cores, 8, count});
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i = next++; i < count; i = next++) job(i);
    };
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    for (std::thread& t : pool) t.join();
}

// A sound source to encode and where it goes.
struct SourceJob {
    std::string path;
    SoundSketch sketch;
    std::vector<uint8_t> file;
};

// One request with its bank and sources.
struct SoundRequestSet {
    std::string path;  // of the request and its bank
    uint32_t category;
    std::vector<uint32_t> numbers;
    std::vector<uint8_t> priorities;
    size_t firstJob;
};

}  // namespace

std::string nativeFilePath(std::string_view path, std::string_view extension) {
    std::string out = kNativeFolder;
    out += '\\';
    out += path;
    out += '.';
    out += extension;
    return out;
}

namespace {

// The place of `number` among the common sounds of code table rows first-last (the row's offset
// from `first`), -1 when none of them plays it.
int32_t rowRank(uint32_t number, uint32_t first, uint32_t last) {
    for (uint32_t row = first; row <= last; ++row) {
        const uint16_t code = sound_code_table[row];
        if ((code & 0xE000) == 0x2000 && (code & 0x0FFF) == number) return int32_t(row - first);
    }
    return -1;
}

// The round announcer's calls (rows 128-139): a round call at an even place, the "fight" call
// that follows it at the odd one after.
int32_t announcerRank(uint32_t number) {
    return rowRank(number, 128, 139);
}

}  // namespace

// The hit sounds a landed blow plays (sound code rows 256-263): their place in that list, -1 for
// any other number.
int32_t hitSoundRank(uint32_t number) {
    return rowRank(number, 256, 263);
}

SoundSketch commonSoundSketch(uint32_t number) {
    // A hit is a burst of bright noise with a sharp attack, brighter and longer from the light
    // rows to the heavy ones, as loud as the loudest tones so that it stands out of the music.
    if (const int32_t rank = hitSoundRank(number); rank >= 0) {
        SoundSketch s;
        s.noise = true;
        s.burst.seed = number + 1;
        s.burst.seconds = 0.09f + 0.01f * float(rank);
        s.burst.amplitude = 0.95f;
        s.burst.lowPassHz = 5000.0f + 500.0f * float(rank);
        s.burst.highPassHz = 120.0f;
        s.burst.envelope.attackSeconds = 0.002f;
        s.burst.envelope.decaySeconds = 0.06f;
        s.burst.envelope.sustainLevel = 0.45f;
        s.burst.envelope.releaseSeconds = 0.05f;
        return s;
    }
    // A knock-out blow lands with a longer, darker crash than any hit.
    if (const int32_t rank = rowRank(number, game_sound::kKnockOutRows[0], game_sound::kKnockOutRows[1]);
        rank >= 0) {
        SoundSketch s;
        s.noise = true;
        s.burst.seed = number + 101;
        s.burst.seconds = 0.22f + 0.01f * float(rank);
        s.burst.amplitude = 0.95f;
        s.burst.lowPassHz = 2500.0f + 250.0f * float(rank);
        s.burst.highPassHz = 60.0f;
        s.burst.envelope.attackSeconds = 0.002f;
        s.burst.envelope.decaySeconds = 0.08f;
        s.burst.envelope.sustainLevel = 0.6f;
        s.burst.envelope.releaseSeconds = 0.12f;
        return s;
    }
    // A swing is a soft whoosh: band-limited noise that swells and fades, longer and lower from
    // the light to the heavy one.
    if (const int32_t rank = rowRank(number, game_sound::kSwingCodes[0], game_sound::kSwingCodes[2]);
        rank >= 0) {
        SoundSketch s;
        s.noise = true;
        s.burst.seed = number + 201;
        s.burst.seconds = 0.10f + 0.03f * float(rank);
        s.burst.amplitude = 0.7f;
        s.burst.lowPassHz = 2400.0f - 400.0f * float(rank);
        s.burst.highPassHz = 500.0f;
        s.burst.envelope.attackSeconds = 0.04f;
        s.burst.envelope.decaySeconds = 0.03f;
        s.burst.envelope.sustainLevel = 0.7f;
        s.burst.envelope.releaseSeconds = 0.06f;
        return s;
    }
    // The announcer calls loud, rich and long enough to be heard over the stage music: a falling
    // square-wave call with a slight vibrato, the round call longer than the "fight" call.
    if (const int32_t rank = announcerRank(number); rank >= 0) {
        const bool fight = rank % 2 == 1;
        SoundSketch s;
        s.tone.waveform = tools::Waveform::Square;
        s.tone.startHz = noteHz(uint32_t((fight ? 22 : 19) + rank / 2));
        s.tone.endHz = noteHz(uint32_t((fight ? 15 : 12) + rank / 2));
        s.tone.seconds = fight ? 0.32f : 0.40f;
        s.tone.amplitude = 0.45f;
        s.tone.vibratoHz = 6.0f;
        s.tone.vibratoDepth = 0.015f;
        s.tone.envelope.attackSeconds = 0.008f;
        s.tone.envelope.decaySeconds = 0.04f;
        s.tone.envelope.sustainLevel = 0.85f;
        s.tone.envelope.releaseSeconds = 0.08f;
        return s;
    }
    // Five kinds (four waveforms and noise) x fifteen pentatonic pitches over three octaves x
    // three glides: numbers below 225 never share all three.
    const uint32_t kind = number % 5;
    const uint32_t step = (number / 5) % 15;
    const uint32_t glide = (number / 75) % 3;
    const uint32_t semitones = 24 + kPentatonic[step % 5] + 12 * (step / 5);  // 220-1480 Hz
    const float seconds = 0.08f + 0.03f * float((number * 7) % 5);
    tools::Envelope env;
    env.attackSeconds = 0.003f;
    env.decaySeconds = 0.04f;
    env.sustainLevel = glide == 2 ? 0.3f : 0.6f;
    env.releaseSeconds = seconds * 0.4f;
    SoundSketch s;
    if (kind == 4) {
        s.noise = true;
        s.burst.seed = number + 1;
        s.burst.seconds = seconds;
        s.burst.amplitude = 0.6f;
        s.burst.lowPassHz = 400.0f + 250.0f * float(step);
        s.burst.highPassHz = glide == 1 ? 300.0f : 0.0f;
        s.burst.envelope = env;
        return s;
    }
    static constexpr tools::Waveform kWaves[4] = {tools::Waveform::Sine, tools::Waveform::Square,
                                                  tools::Waveform::Saw, tools::Waveform::Triangle};
    s.tone.waveform = kWaves[kind];
    s.tone.startHz = noteHz(semitones);
    s.tone.endHz = glide == 0 ? s.tone.startHz : glide == 1 ? noteHz(semitones + 7)
                                                            : noteHz(semitones - 12);
    s.tone.seconds = seconds;
    s.tone.amplitude = kind == 1 || kind == 2 ? 0.35f : 0.6f;
    s.tone.envelope = env;
    return s;
}

SoundSketch voiceSoundSketch(uint32_t character, uint32_t number) {
    const uint32_t take = number % kVoiceAlternate;
    const bool alternate = number >= kVoiceAlternate;
    const Contour& c = kVoiceContours[take % 8];
    const int32_t base =
        int32_t(kVoiceBaseSemitone + 2 * (character % 20) + (alternate ? 3 : 0));
    SoundSketch s;
    s.tone.waveform = kVoiceWaves[character % 3];
    s.tone.startHz = noteHz(uint32_t(base + c.start));
    s.tone.endHz = noteHz(uint32_t(base + c.end));
    s.tone.seconds = kVoiceSeconds[(take / 8) % 4];
    s.tone.amplitude = s.tone.waveform == tools::Waveform::Triangle ? 0.6f : 0.35f;
    s.tone.vibratoHz = alternate ? 0.0f : 5.0f + float(character % 4);
    s.tone.vibratoDepth = alternate ? 0.0f : 0.02f;
    s.tone.envelope.attackSeconds = 0.01f;
    s.tone.envelope.decaySeconds = 0.03f;
    s.tone.envelope.sustainLevel = 0.7f;
    s.tone.envelope.releaseSeconds = s.tone.seconds * 0.3f;
    return s;
}

std::vector<int16_t> renderSound(const SoundSketch& sketch) {
    return sketch.noise ? tools::synthNoise(sketch.burst, kSoundRate, 1)
                        : tools::synthTone(sketch.tone, kSoundRate, 1);
}

std::string commonSourcePath(uint32_t number) {
    char path[48];
    std::snprintf(path, sizeof path, "sound\\se\\wave\\se_%03u", number);
    return path;
}

std::string voiceSourcePath(uint32_t character, uint32_t number) {
    char path[48];
    std::snprintf(path, sizeof path, "sound\\se\\wave\\pl%02u_%02u", character, number);
    return path;
}

const std::vector<MusicPiece>& musicPieces() {
    static const std::vector<MusicPiece> pieces = {
        {"sound\\bgm\\bgm_battle", 11, 132.0f, 4},
        {"sound\\bgm\\bgm_ending", 37, 96.0f, 3},
        {"sound\\bgm\\bgm_title", 23, 120.0f, 4},
        {"sound\\bgm\\bgm_versus", 51, 150.0f, 0},
    };
    return pieces;
}

uint32_t musicPieceOf(uint32_t musicNumber) {
    if (musicNumber == kVersusMusic) return 3;
    if (musicNumber >= 49 && musicNumber <= 51) return 1;  // endings
    if ((musicNumber >= 52 && musicNumber <= 60) || musicNumber >= 65) return 2;  // title, menus
    return 0;                                                                       // stages
}

RenderedMusic renderMusic(const MusicPiece& piece) {
    tools::MusicSpec spec;
    spec.seed = piece.seed;
    spec.sampleRate = kSoundRate;
    spec.channels = kMusicChannels;
    spec.beatsPerMinute = piece.beatsPerMinute;
    // The intro: the first bar, softer.
    spec.bars = 1;
    spec.amplitude = 0.3f;
    RenderedMusic out;
    if (piece.loopBars == 0) {
        spec.bars = kFanfareBars;
        spec.amplitude = 0.5f;
        out.pcm = tools::synthMusic(spec);
        out.frames = uint32_t(out.pcm.size() / kMusicChannels);
        return out;
    }
    out.pcm = tools::synthMusic(spec);
    out.loopStart = uint32_t(out.pcm.size() / kMusicChannels);
    spec.bars = piece.loopBars;
    spec.amplitude = 0.5f;
    const std::vector<int16_t> loop = tools::synthMusic(spec);
    out.pcm.insert(out.pcm.end(), loop.begin(), loop.end());
    out.loopEnd = out.frames = uint32_t(out.pcm.size() / kMusicChannels);
    return out;
}

bool makeSoundSettingTables(SoundSettingTables& t) {
    // Distance curves (levels in dB over a fraction of the maximum distance): entry 0 is the
    // ordinary positioned sound, entry 1 a far-reaching one; both share the reverb and LFE curves.
    std::vector<rSoundCurveSet::Curve> curves(4);
    curves[0].maxDistance = 3000.0f;  // near: steep
    curves[1].maxDistance = 12000.0f; // far-reaching: gentle
    for (int k = 0; k < 2; ++k) {
        for (int part = 0; part < 2; ++part) {
            curves[k].start[part] = 0.0f;
            curves[k].end[part] = -96.0f;
            curves[k].points[part] = {{0.05f, -3.0f}, {0.25f, -12.0f}, {0.6f, -30.0f}};
        }
    }
    curves[2].maxDistance = 6000.0f;  // reverb: rises a little, then fades late
    curves[3].maxDistance = 2000.0f;  // LFE: gone early
    for (int part = 0; part < 2; ++part) {
        curves[2].start[part] = -6.0f;
        curves[2].end[part] = -96.0f;
        curves[2].points[part] = {{0.3f, 0.0f}, {0.8f, -24.0f}};
        curves[3].start[part] = 0.0f;
        curves[3].end[part] = -96.0f;
        curves[3].points[part] = {{0.5f, -18.0f}};
    }
    rSoundCurveSet::Entry nearEntry, farEntry;
    nearEntry.curve[0] = 0;
    farEntry.curve[0] = 1;
    nearEntry.curve[1] = farEntry.curve[1] = 2;
    nearEntry.curve[2] = farEntry.curve[2] = 3;
    if (!t.curves.assign({nearEntry, farEntry}, std::move(curves))) return false;

    // Directional curves over the angle from a sound's axis: 0 a voice (quieter behind), 1 a
    // loudspeaker-like source (much quieter behind).
    rSoundDirectionalSet::Curve voice, horn;
    voice.valueAt0 = 0.0f;
    voice.valueAtPi = -9.0f;
    voice.points = {{0.5f, -3.0f}};
    horn.valueAt0 = 0.0f;
    horn.valueAtPi = -30.0f;
    horn.points = {{0.25f, -2.0f}, {0.5f, -12.0f}};
    if (!t.directions.assign({{0, 0}, {1, 1}}, {voice, horn})) return false;

    // Equaliser presets for the main equaliser (category 8): 0 flat, 1 muffled (behind a wall),
    // 2 radio (band-limited).
    rSoundEQ::cEQData flat, muffled, radio;
    flat.mId = 0;
    flat.mCategory = muffled.mCategory = radio.mCategory = 8;
    muffled.mId = 1;
    muffled.mEnable = 8;
    muffled.mHighType = 4;  // low-pass
    muffled.mBand[3][0] = 1200.0f;
    radio.mId = 2;
    radio.mEnable = 1 | 2 | 8;
    radio.mLowType = 2;   // high-pass
    radio.mHighType = 4;  // low-pass
    radio.mBand[0][0] = 400.0f;
    radio.mBand[1][0] = 1800.0f;
    radio.mBand[1][1] = 6.0f;
    radio.mBand[3][0] = 3500.0f;
    t.eqPresets = {flat, muffled, radio};

    // Reverb presets (I3DL2): 0 none, 1 room, 2 hall, 3 arena.
    auto preset = [](uint32_t id, int32_t room, int32_t roomHf, float decay, float hfRatio, int32_t reflections,
                     float reflectionsDelay, int32_t reverb, float reverbDelay) {
        rSoundReverb::cSoundReverbData p;
        p.mId = id;
        p.mRoom = room;
        p.mRoomHF = roomHf;
        p.mDecayTime = decay;
        p.mDecayHFRatio = hfRatio;
        p.mReflections = reflections;
        p.mReflectionsDelay = reflectionsDelay;
        p.mReverb = reverb;
        p.mReverbDelay = reverbDelay;
        return p;
    };
    t.reverbPresets = {preset(0, -10000, 0, 1.0f, 0.5f, -10000, 0.02f, -10000, 0.04f),
                       preset(1, -1000, -454, 0.4f, 0.83f, -1646, 0.002f, 53, 0.003f),
                       preset(2, -1000, -500, 3.0f, 0.7f, -1500, 0.02f, -200, 0.03f),
                       preset(3, -1000, -700, 7.2f, 0.33f, -1200, 0.02f, 200, 0.03f)};
    return true;
}

namespace {

// The saved form of a resource that writes itself.
bool savedBytes(cResource& resource, std::vector<uint8_t>& out) {
    JxMemoryStream stream;
    if (!resource.save(&stream) || stream.hasOverflowed()) return false;
    const uint8_t* data = stream.getBuffer();
    out.assign(data, data + stream.tell());
    return true;
}

bool writeSoundSettings(DataSet& set) {
    SoundSettingTables t;
    std::vector<uint8_t> curves, directions;
    if (!makeSoundSettingTables(t) || !savedBytes(t.curves, curves) || !savedBytes(t.directions, directions))
        return set.fail("cannot build the sound setting tables");
    return set.write(nativeFilePath(default_sound::kCurveSetPath, "scsr"), curves) &&
           set.write(nativeFilePath(default_sound::kDirectionalSetPath, "sdsr"), directions) &&
           set.write(nativeFilePath(default_sound::kEqPresetPath, "equr"), rSoundEQ::makeFile(t.eqPresets)) &&
           set.write(nativeFilePath(default_sound::kReverbPresetPath, "revr"),
                     rSoundReverb::makeFile(t.reverbPresets));
}

}  // namespace

bool generateSoundData(DataSet& set) {
    if (!writeSoundSettings(set)) return false;

    using default_sound::commonSound;
    using default_sound::voiceSound;

    // Every request with its numbers; the sources of all of them are encoded at once.
    std::vector<SoundRequestSet> requests;
    std::vector<SourceJob> jobs;
    {
        SoundRequestSet common{default_sound::kCommonRequestPath, rSoundRequest::kCategorySe,
                               {}, {}, jobs.size()};
        for (uint32_t n = 0; n < default_sound::kCommonSoundCount; ++n) {
            const SoundRecord r = commonSound(n);
            if (!r.plays()) continue;
            common.numbers.push_back(n);
            common.priorities.push_back(r.value >= 10 ? 96 : 64);
            jobs.push_back({commonSourcePath(n), commonSoundSketch(n), {}});
        }
        requests.push_back(std::move(common));
    }
    for (uint32_t c = 0; c < default_sound::kVoiceBankCount; ++c) {
        SoundRequestSet voices{default_sound::voiceRequestPath(c), rSoundRequest::kCategoryVoice,
                               {}, {}, jobs.size()};
        for (uint32_t n = 0; n < default_sound::kVoiceSoundCount; ++n) {
            const SoundRecord r = voiceSound(n);
            if (!r.plays()) continue;
            voices.numbers.push_back(n);
            voices.priorities.push_back(r.value > 10 ? 112 : 80);
            jobs.push_back({voiceSourcePath(c, n), voiceSoundSketch(c, n), {}});
        }
        requests.push_back(std::move(voices));
    }

    const std::vector<MusicPiece>& pieces = musicPieces();
    std::vector<std::vector<uint8_t>> musicFiles(pieces.size());
    std::vector<RenderedMusic> music(pieces.size());
    std::vector<std::string> musicErrors(pieces.size());

    const audio::AdpcmFormat format = audio::makeAdpcmFormat(1, kSoundRate, kSoundBlockFrames);
    // Music first: the longest jobs start early.
    runParallel(pieces.size() + jobs.size(), [&](size_t i) {
        if (i < pieces.size()) {
            RenderedMusic& m = music[i];
            m = renderMusic(pieces[i]);
            tools::VorbisSettings settings;
            settings.channels = kMusicChannels;
            settings.sampleRate = kSoundRate;
            settings.quality = kMusicQuality;
            tools::SourceTags tags;
            tags.time = kSourceTime;
            if (m.loopEnd != 0) {
                tags.loopStart = m.loopStart;
                tags.loopEnd = m.loopEnd;
            }
            tools::makeVorbisSourceFile(m.pcm.data(), m.frames, settings, tags, musicFiles[i],
                                        &musicErrors[i]);
            m.pcm = {};
            return;
        }
        SourceJob& job = jobs[i - pieces.size()];
        const std::vector<int16_t> pcm = renderSound(job.sketch);
        job.file = tools::makeAdpcmSourceFile(format, pcm.data(), pcm.size(), std::nullopt,
                                              kSourceTime);
    });

    // Sources, then the bank, then the request, set by set.
    for (const SoundRequestSet& r : requests) {
        std::vector<BankSound> sounds;
        std::vector<rSoundRequest::Entry> entries;
        for (size_t k = 0; k < r.numbers.size(); ++k) {
            const SourceJob& job = jobs[r.firstJob + k];
            if (job.file.empty()) return set.fail("cannot encode the sound source " + job.path);
            if (!set.write(nativeFilePath(job.path, "xsew"), job.file)) return false;
            sounds.push_back({r.numbers[k], job.path});
            entries.push_back(requestEntry(r.numbers[k], r.category, r.priorities[k]));
        }
        if (!set.write(nativeFilePath(r.path, "sbkr"), bankImage(sounds))) return false;
        if (!set.write(nativeFilePath(r.path, "srqr"), requestImage(entries, r.path))) return false;
    }

    std::vector<rSoundStreamRequest::StreamRecord> streams;
    std::vector<std::string> paths;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (musicFiles[i].empty()) {
            return set.fail(std::string("cannot encode the music ") + pieces[i].path + ": " +
                            musicErrors[i]);
        }
        if (!set.write(nativeFilePath(pieces[i].path, "sngw"), musicFiles[i])) return false;
        rSoundStreamRequest::StreamRecord s{};
        s.dataSize = uint32_t(musicFiles[i].size());
        s.samples = music[i].frames;
        s.channels = kMusicChannels;
        s.sampleRate = kSoundRate;
        // A piece without a loop carries none in its source either.
        const bool loops = music[i].loopEnd != 0;
        s.loopStart = loops ? music[i].loopStart : rSoundSource::kNoLoop;
        s.loopEnd = loops ? music[i].loopEnd : rSoundSource::kNoLoop;
        s.typeId = rSoundSourceOggVorbis::DTI.getId();
        s.formatCode = rSoundSource::kFormatOggVorbis;
        streams.push_back(s);
        paths.push_back(pieces[i].path);
    }
    std::vector<rSoundStreamRequest::Entry> entries;
    for (uint32_t n = default_sound::kFirstMusic; n <= default_sound::kLastMusic; ++n)
        entries.push_back(streamEntry(n, musicPieceOf(n)));
    return set.write(nativeFilePath(default_sound::kMusicRequestPath, "stqr"),
                     streamRequestImage(std::move(streams), paths, entries));
}

}  // namespace datagen
