// The stream's native voice: decoding into the ring of four blocks, queueing and position.

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/sound/sound_native_voice.h"
#include "engine/sound/sound_pitch.h"
#include "engine/sound/sound_source.h"
#include "os/audio/audio_adpcm.h"

using StreamSourceVoice = sSound::NativeSystemAudio::StreamSourceVoice;

namespace {

// Marks an unset block index in the ring word. It is the largest value a four-bit field holds, so
// it cannot clash with a real index, which stays below kBlocks.
constexpr uint32_t kNone = 15;
// Upper bound on the frames of one ADPCM block. It sizes the decoder's two fixed arrays, and
// openSource refuses any source that exceeds it.
constexpr uint32_t kMaxAdpcmBlockFrames = 8192;

// Reads one four-bit field of the packed ring word. Shift 0 holds the blocks to fill at prepare, 4
// the last filled index, 8 the last submitted index, 12 the playing index, 16 the queued count and
// 24 the decoded count. For example, field(0x03000020, 4) is 2 and field(0x03000020, 24) is 3.
uint32_t field(uint32_t ring, uint32_t shift) { return (ring >> shift) & 15u; }

}  // namespace

// What one stream decodes with: the Ogg Vorbis decoder over the voice's own read position, or
// the MS-ADPCM format and one block's bytes and frames.
struct StreamSourceVoice::Decoder {
    OggVorbis_File ogg{};
    rSoundSourceOggVorbis::DataSource dataSource{};
    bool adpcm = false;
    audio::AdpcmFormat adpcmFormat;
    uint32_t dataOffset = 0;
    uint32_t dataBytes = 0;
    // Room for two 7-byte channel headers plus the sample nibbles. A stereo block of 8192 frames
    // takes 14 + 8190 = 8204 bytes, which fits.
    uint8_t blockBytes[2 * 7 + kMaxAdpcmBlockFrames] = {};
    int16_t blockFrames[kMaxAdpcmBlockFrames * 2] = {};
};

// Either allocation may fail without stopping construction. bind and openSource test the two
// pointers, so such a voice simply never opens a source.
StreamSourceVoice::StreamSourceVoice(NativeSystemAudio& system, int32_t index)
    : SourceVoice(system, index) {
    mpBuffer = static_cast<uint8_t*>(std::aligned_alloc(16, size_t(kBlocks) * kBlockBytes));
    if (mpBuffer) std::memset(mpBuffer, 0, size_t(kBlocks) * kBlockBytes);
    mpDecoder.reset(new (std::nothrow) Decoder());
}

// The order matters: the source is closed while mpStreamVoice still leads to it, and the mixer
// voices go before the memory that submitNext gave them pointers into.
StreamSourceVoice::~StreamSourceVoice() {
    if (mpStreamVoice) closeSource();
    if (mSystem.getEngine()) destroySourceVoices();
    std::free(mpBuffer);
}

// Counts four bytes per sample, so the 16-bit output of decodeAdpcm fills at most half of a
// block's bytes. Gives 0 before a layout is known, and callers that divide by it must check.
uint32_t StreamSourceVoice::framesPerBlock() const {
    return mChannels ? kBlockBytes / (mChannels * 4) : 0;
}

// Clears first and sets second, so a bit in both masks ends up set. To replace a field, pass its
// whole mask in `clear`; otherwise old and new bits mix.
void StreamSourceVoice::updateRing(uint32_t clear, uint32_t set) {
    modifyRing([&](uint32_t r) { return (r & ~clear) | set; });
}

// Closing the source and letting go of the pitch unit come first, since closeSource works through
// mpStreamVoice, which is nulled below. The mixer voices are kept.
int32_t StreamSourceVoice::reset() {
    if (mpStreamVoice && mpStreamVoice->mSourceOpen) closeSource();
    setPitchUnit(-1);
    SourceVoice::reset();
    mpStreamVoice = nullptr;
    mRing.store(kInitialRing, std::memory_order_release);
    std::memset(mFrames, 0, sizeof mFrames);
    mPrepared.store(false, std::memory_order_release);
    mSourcePosition = 0;
    mSamplesPlayedLast = 0;
    mSourceFrames = 0;
    mLoopStart = mLoopEnd = 0;
    mSampleRate = audio::kSampleRate;
    if (mpBuffer) std::memset(mpBuffer, 0, size_t(kBlocks) * kBlockBytes);
    return -1;
}

// mpSourceVoice is only an alias of one of the three slots, so it is nulled and not destroyed a
// second time.
void StreamSourceVoice::destroySourceVoices() {
    destroy(mpSourceVoiceMono);
    destroy(mpSourceVoiceStereo);
    destroy(mpSourceVoice6ch);
    mpSourceVoice = nullptr;
}

// Picks the decoder by the source's runtime type and sets `adpcm`, which closeSource, decodeInto
// and prepare later rely on. A source already open is left as it is, and mSourceOpen is set only
// once every step has succeeded.
bool StreamSourceVoice::openSource() {
    sSound::StreamVoice* v = mpStreamVoice;
    if (!v || !v->mpStreamSource || !mpDecoder) return false;
    if (v->mSourceOpen) return true;
    rSoundSource* source = v->mpStreamSource;
    if (source->getDTI()->isKindOf(&rSoundSourceOggVorbis::DTI)) {
        auto* ogg = static_cast<rSoundSourceOggVorbis*>(source);
        mpDecoder->adpcm = false;
        // The decoder reads through the stream voice's own mReadPosition, so that voice must
        // outlive the open decoder.
        mpDecoder->dataSource = {source, &v->mReadPosition};
        if (!ogg->openDecoder(&mpDecoder->dataSource, &mpDecoder->ogg)) return false;
    } else if (source->getDTI()->isKindOf(&rSoundSourceMSADPCM::DTI)) {
        auto* adpcm = static_cast<rSoundSourceMSADPCM*>(source);
        Decoder& d = *mpDecoder;
        d.adpcm = true;
        // The block limits are checked before the source is opened, so a refusal leaves nothing to
        // close, and later block reads and decodes fit the fixed arrays.
        if (!audio::parseAdpcmFormat(adpcm->getAdpcmFormat(), rSoundSourceMSADPCM::kAdpcmFormatBytes,
                                     d.adpcmFormat) ||
            d.adpcmFormat.samplesPerBlock > kMaxAdpcmBlockFrames ||
            d.adpcmFormat.blockAlign > sizeof d.blockBytes)
            return false;
        d.dataOffset = adpcm->getDataOffset();
        d.dataBytes = adpcm->getFormat()->compressedSize;
        if (!source->open()) return false;
    } else {
        return false;
    }
    v->mSourceOpen = 1;
    return true;
}

// Returns true whenever there is a source, even one that was already closed, so repeated calls do
// no harm.
bool StreamSourceVoice::closeSource() {
    sSound::StreamVoice* v = mpStreamVoice;
    if (!v || !v->mpStreamSource) return false;
    if (v->mSourceOpen && mpDecoder) {
        if (mpDecoder->adpcm) {
            v->mpStreamSource->close();
        } else {
            static_cast<rSoundSourceOggVorbis*>(v->mpStreamSource)->closeDecoder(&mpDecoder->ogg);
        }
        v->mSourceOpen = 0;
    }
    return true;
}

// Drops the previous stream, then opens the new one and builds a mixer voice to match it. No sound
// is decoded here: the low ring bits only record how many blocks prepare must fill. On failure the
// method returns early with the source unopened.
void StreamSourceVoice::bind(sSound::Voice* voice) {
    reset();
    if (!voice || voice->mKind != 1) return;
    auto* v = static_cast<sSound::StreamVoice*>(voice);
    mpVoice = voice;
    mpStreamVoice = v;
    mReverbIndex = int32_t(voice->mReverbSelect & 7);
    mExternalEq = voice->mExternalEq;
    mReverbEq = voice->mReverbEq;
    audio::Engine* engine = mSystem.getEngine();
    if (!engine || !mSystem.isReady() || !mpBuffer || !openSource()) return;

    // Layout, rate, length and loop come from the source itself.
    rSoundSource* source = v->mpStreamSource;
    const rSoundSource::Format& f = *source->getFormat();
    uint32_t channels = 0, rate = 0;
    if (mpDecoder->adpcm) {
        const audio::AdpcmFormat& a = mpDecoder->adpcmFormat;
        channels = a.channels;
        rate = a.sampleRate;
        // The last ADPCM block may be partial. With 2500 data bytes and 1024-byte blocks, two
        // blocks are full and the 452 bytes left are converted to frames separately. The sum is
        // taken in 64 bits and capped.
        const uint32_t full = mpDecoder->dataBytes / a.blockAlign;
        const uint32_t rest = mpDecoder->dataBytes % a.blockAlign;
        mSourceFrames = uint32_t(std::min<uint64_t>(
            uint64_t(full) * a.samplesPerBlock + audio::adpcmFramesInBlock(rest, a.channels, a.samplesPerBlock),
            0xFFFFFFFFu));
    } else {
        // A missing info record gives 0 channels and rate 0, which the playability check below
        // rejects.
        vorbis_info* info = ov_info(&mpDecoder->ogg, -1);
        channels = info ? uint32_t(info->channels) : 0;
        rate = info && info->rate > 0 ? uint32_t(info->rate) : 0;
        mSourceFrames = f.samples;
    }
    // A loop is used only when it lies inside the source.
    if (f.loopStart < f.loopEnd && f.loopEnd <= mSourceFrames) {
        // When this is skipped both ends stay 0 from reset. Equal ends mean "no loop" throughout
        // the class.
        mLoopStart = f.loopStart;
        mLoopEnd = f.loopEnd;
    }
    // A source no mixer voice can play is closed again, so the caller sees it unopened.
    if ((channels != 1 && channels != 2 && channels != 6) || rate < audio::kMinSampleRate ||
        rate > audio::kMaxSampleRate) {
        closeSource();
        return;
    }
    mChannels = channels;
    mSampleRate = rate;
    if (v->mChannels != channels) {
        v->mChannels = channels;  // the record's count gives way to the source's
        v->mFlags |= sSound::Voice::kFlagLevelsChanged;
    }

    audio::SourceVoice** slot = channels == 1 ? &mpSourceVoiceMono
                                : channels == 2 ? &mpSourceVoiceStereo
                                                : &mpSourceVoice6ch;
    // The sample rate and the music flag are fixed at creation, so a voice left over from an
    // earlier stream cannot be reused.
    destroy(*slot);
    const uint32_t flags = voice->mCategory == 1 ? audio::kVoiceMusic : 0;
    *slot = engine->createSourceVoice(audio::pcmFormat(uint16_t(channels), rate, 16), flags, 2.0f);
    mpSourceVoice = *slot;
    if (!mpSourceVoice) {
        closeSource();
        return;
    }
    // A mono stream with a pitch shift plays through a pitch unit when its source allows it.
    mSystem.bindPitchUnit(*v);
    if (mPitchUnit != -1 && (channels != 1 || !mSystem.canPitchShift(mPitchUnit, source))) setPitchUnit(-1);
    route();
    mSamplesPlayedLast = mpSourceVoice->getState().samplesPlayed;

    uint32_t prime = 3;
    // A looping stream primes three blocks. Others prime only what they can fill: 1500 frames at
    // 1000 per block need 2, and an empty source still asks for 1.
    if (mLoopStart == mLoopEnd) {
        const uint32_t fpb = framesPerBlock();
        const uint32_t blocks = fpb ? (mSourceFrames + fpb - 1) / fpb : 1;
        prime = std::clamp<uint32_t>(blocks, 1, 3);
    }
    updateRing(0xFu, prime);
}

// Fills one ring block with up to framesPerBlock frames from mSourcePosition, crossing ADPCM
// blocks as needed. It stops at the loop end instead of wrapping inside the block, so a block may
// come out short. False means the data cannot be decoded; `early` means the file ran out.
bool StreamSourceVoice::decodeAdpcm(uint8_t* out, uint32_t* frames, bool* early) {
    Decoder& d = *mpDecoder;
    const audio::AdpcmFormat& a = d.adpcmFormat;
    const uint32_t ch = a.channels;
    const uint32_t want = framesPerBlock();
    const bool loops = mLoopStart != mLoopEnd;
    const uint32_t limit = loops ? mLoopEnd : mSourceFrames;
    rSoundSource* source = mpStreamVoice->mpStreamSource;
    int16_t* dst = reinterpret_cast<int16_t*>(out);
    uint32_t n = 0;
    while (n < want && mSourcePosition < limit) {
        // An ADPCM block can only be decoded from its start, so the frames before the position are
        // decoded and skipped. At 1012 frames per block, position 2500 is block 2 with 476 frames
        // to skip.
        const uint32_t block = mSourcePosition / a.samplesPerBlock;
        const uint32_t skip = mSourcePosition % a.samplesPerBlock;
        const uint64_t byteOffset = uint64_t(block) * a.blockAlign;
        // Also keeps the subtraction on the next line from wrapping below zero.
        if (byteOffset >= d.dataBytes) return false;
        const uint32_t bytes = uint32_t(std::min<uint64_t>(a.blockAlign, d.dataBytes - byteOffset));
        uint32_t readPosition = uint32_t(d.dataOffset + byteOffset);
        if (source->read(d.blockBytes, bytes, &readPosition) != bytes) {
            // The file is shorter than its header says: what was decoded is all there is.
            *early = true;
            break;
        }
        uint32_t got = 0;
        // A block that yields nothing past `skip` counts as a failure; otherwise `got - skip`
        // would wrap or the loop would stop advancing.
        if (!audio::decodeAdpcmBlock(d.blockBytes, bytes, ch, a.samplesPerBlock, a.coefs, a.coefCount,
                                     d.blockFrames, &got) ||
            got <= skip)
            return false;
        const uint32_t take = std::min({got - skip, want - n, limit - mSourcePosition});
        std::memcpy(dst + size_t(n) * ch, d.blockFrames + size_t(skip) * ch, size_t(take) * ch * 2);
        n += take;
        mSourcePosition += take;
    }
    // The next block starts at the loop start. After an early end the position stays where the
    // data stopped.
    if (!*early && loops && mSourcePosition >= mLoopEnd) mSourcePosition = mLoopStart;
    *frames = n;
    return true;
}

// Decodes one block under the source's lock and then publishes it in the ring. It returns true
// even when no frames came out; fill notices that because the filled index has not moved.
bool StreamSourceVoice::decodeInto(uint32_t block, bool* early) {
    uint8_t* out = mpBuffer + size_t(block) * kBlockBytes;
    rSoundSource* source = mpStreamVoice->mpStreamSource;
    uint32_t frames = 0;
    *early = false;
    source->lock();
    bool ok;
    if (mpDecoder->adpcm) {
        ok = decodeAdpcm(out, &frames, early);
    } else {
        rSoundSourceOggVorbis::DecodeCursor cursor{out, mSourcePosition, 0, 0, kBlockBytes, &mpDecoder->ogg};
        ok = static_cast<rSoundSourceOggVorbis*>(source)->decodeBlock(&cursor);
        // A decoder that delivers nothing before the end ran out of data (a file cut short).
        const uint32_t end = mLoopStart != mLoopEnd ? std::min(mSourceFrames, mLoopEnd) : mSourceFrames;
        if (ok && cursor.lastFrames == 0 && mSourcePosition < end) *early = true;
        mSourcePosition = cursor.position;
        frames = cursor.lastFrames;
    }
    source->unlock();
    if (!ok) return false;
    // The frame count is stored before the ring announces the block, because submitNext reads it
    // as soon as the decoded count is above zero.
    mFrames[block] = frames;
    // Data that ends early ends the stream there, loop or not.
    const bool end = *early || (mLoopStart == mLoopEnd && mSourcePosition >= mSourceFrames);
    if (frames > 0) {
        // Bits 24-27: blocks decoded and not yet queued.
        modifyRing([&](uint32_t r) {
            // Index, count and end mark change in one update, so a reader that sees the final
            // block sees the end mark too.
            return (r & ~0x0F0000F0u) | (block << 4) | ((field(r, 24) + 1) << 24) | (end ? kEndBit : 0u);
        });
    } else if (end) {
        // With no frames there is no block to publish, only the end mark, which lets isIdle become
        // true.
        updateRing(0, kEndBit);
    }
    return true;
}

// Decodes up to `blocks` blocks ahead, stopping at the end mark, a full ring or a failure. Returns
// true if at least one block was added.
bool StreamSourceVoice::fill(uint32_t blocks) {
    if (!mpStreamVoice || !mpSourceVoice || !mpBuffer) return false;
    bool any = false;
    for (uint32_t k = 0; k < blocks; ++k) {
        const uint32_t r = mRing.load(std::memory_order_acquire);
        if (r & kEndBit) break;
        // The queued count falls only when service refreshes it, so a block the mixer has finished
        // becomes free for decoding after the next service call.
        const uint32_t decoded = field(r, 24), queued = field(r, 16);
        if (decoded + queued >= kBlocks) break;  // every block holds sound still to play
        const uint32_t last = field(r, 4);
        const uint32_t next = last == kNone ? 0 : (last + 1) % kBlocks;
        // Only this thread writes the filled index, so it cannot change under the decode.
        bool early = false;
        if (!decodeInto(next, &early)) {
            std::fprintf(stderr, "sound: stream source %s cannot be decoded at frame %u; the voice stops\n",
                         mpStreamVoice->mpStreamSource->getPath(), mSourcePosition);
            mpStreamVoice->mError |= 1;  // the voice stops; the ring stays as it is
            break;
        }
        if (early) {
            // The blocks decoded so far still play; the end bit stops any further fill.
            std::fprintf(stderr, "sound: stream source %s ends at frame %u of %u; the voice ends there\n",
                         mpStreamVoice->mpStreamSource->getPath(), mSourcePosition, mSourceFrames);
        }
        if (field(mRing.load(std::memory_order_acquire), 4) != next) break;  // nothing decoded
        any = true;
    }
    return any;
}

// Queues the oldest decoded block. The ring changes only after the mixer has accepted the buffer,
// so a refused block stays counted as decoded and is offered again. From the unset index 15, (15 +
// 1) % 4 gives block 0.
bool StreamSourceVoice::submitNext() {
    const uint32_t r = mRing.load(std::memory_order_acquire);
    if (field(r, 24) == 0 || !mpSourceVoice) return false;
    const uint32_t block = (field(r, 8) + 1) % kBlocks;
    audio::Buffer buffer;
    buffer.audioData = mpBuffer + size_t(block) * kBlockBytes;
    buffer.audioBytes = mChannels * mFrames[block] * 2;
    // Stored plus one so that block 0 does not look like a null context; service subtracts it
    // again.
    buffer.context = reinterpret_cast<void*>(uintptr_t(block + 1));
    if (!mpSourceVoice->submitSourceBuffer(buffer)) return false;
    // Works from the current word and not from `r`, as a fill may have changed other fields in the
    // meantime.
    modifyRing([&](uint32_t cur) {
        return (cur & ~0x0F0F0F00u) | (block << 8) | ((field(cur, 16) + 1) << 16) |
               ((field(cur, 24) - 1) << 24);
    });
    return true;
}

// Settles the start position, decodes and queues the first blocks, then readies the pitch unit. It
// needs a successful bind first.
void StreamSourceVoice::prepare() {
    sSound::StreamVoice* v = mpStreamVoice;
    if (!v || !mpSourceVoice || !mpDecoder) return;
    const bool loops = mLoopStart != mLoopEnd;
    uint32_t start = v->mStartPosition;
    // With a loop of 1000 to 5000, a start of 6000 becomes 1000. Without a loop, a start at or
    // past the last frame becomes 0.
    if (!loops || start < mLoopEnd) {
        if (start >= mSourceFrames) start = 0;
    } else {
        start = mLoopStart;
    }
    v->mStartPosition = start;
    v->mPlayPosition = start;
    mSourcePosition = start;
    // ADPCM needs no seek, since decodeAdpcm works out its block from mSourcePosition on each
    // pass.
    if (!mpDecoder->adpcm) {
        static_cast<rSoundSourceOggVorbis*>(v->mpStreamSource)->seekDecoder(&mpDecoder->ogg, start);
    }
    fill(mRing.load(std::memory_order_acquire) & 0xFu);
    // A failed decode leaves mPrepared false, so service keeps doing nothing for this voice.
    if (v->mError & 1) return;
    for (uint32_t k = 0; k < kBlocks && submitNext(); ++k) {
    }
    // Baseline for trackPosition, which adds only the samples played after this point.
    mSamplesPlayedLast = mpSourceVoice->getState().samplesPlayed;
    if (mPitchUnit != -1) {
        const uint32_t unit = uint32_t(mPitchUnit);
        mSystem.lockPitchUnit(unit);
        const bool ready = mSystem.preparePitchUnit(unit, v->mpStreamSource, start);
        mSystem.unlockPitchUnit(unit);
        if (!ready) {
            setPitchUnit(-1);
            route();
            applyMatrix();
        }
    }
    // Set last, so service does not submit blocks or rewrite the ring while this method is still
    // doing so.
    mPrepared.store(true, std::memory_order_release);
}

// Queues whatever is decoded, then replaces the ring's queued count and playing index with what
// the mixer reports. That correction is what frees finished blocks for fill.
void StreamSourceVoice::service() {
    if (!isPrepared() || !mpSourceVoice) return;
    for (uint32_t k = 0; k < kBlocks && submitNext(); ++k) {
    }
    const audio::VoiceState st = mpSourceVoice->getState();
    const uint32_t queued = uint32_t(std::min<uint32_t>(st.buffersQueued, kBlocks));
    // Context 3 means block 2 is playing. A null context wraps to all ones, and the four-bit mask
    // below turns that into kNone.
    const uint32_t playing = queued ? uint32_t(reinterpret_cast<uintptr_t>(st.currentBufferContext)) - 1 : kNone;
    updateRing(0x000FF000u, ((playing & 15u) << 12) | (queued << 16));
}

// An empty queue alone is not the end, since decoding may just be late. The end mark must be set
// and no decoded block may be waiting.
bool StreamSourceVoice::isIdle() {
    if (!mpStreamVoice || !mpSourceVoice) return true;
    if (mpSourceVoice->getState().buffersQueued > 0) return false;
    const uint32_t r = mRing.load(std::memory_order_acquire);
    if (field(r, 24) > 0) return false;
    // Ran dry before the end: the started voice takes up the next queued block by itself.
    return (r & kEndBit) != 0;
}

// Advances the play position by what the mixer has played since the last call, folding it into the
// loop. The result is capped at 32 bits.
void StreamSourceVoice::trackPosition() {
    if (!mpStreamVoice || !mpSourceVoice) return;
    const uint64_t played = mpSourceVoice->getState().samplesPlayed;
    // A counter lower than last time has restarted, so its whole value is new.
    const uint64_t delta = played >= mSamplesPlayedLast ? played - mSamplesPlayedLast : played;
    mSamplesPlayedLast = played;
    uint64_t position = uint64_t(mpStreamVoice->mPlayPosition) + delta;
    // With a loop of 1000 to 5000, position 5300 becomes 1000 + 4300 % 4000 = 1300. The modulo
    // also covers several passes in one step.
    if (mLoopStart != mLoopEnd && position >= mLoopEnd)
        position = mLoopStart + (position - mLoopStart) % (mLoopEnd - mLoopStart);
    mpStreamVoice->mPlayPosition = uint32_t(std::min<uint64_t>(position, 0xFFFFFFFFu));
}

// Releases the old unit under its lock and only records the new index; setting up the new unit is
// left to prepare. Pass -1 for none.
void StreamSourceVoice::setPitchUnit(int32_t unit) {
    if (unit == mPitchUnit) return;
    if (PitchShifter* old = mSystem.getPitchShifter(mPitchUnit)) {
        old->lock();
        old->setBusy(false);
        old->setMarkers(0, nullptr);  // the source's table may go with the source
        old->setTail(PitchShifter::kTailBlocks);  // rings out on silence
        old->unlock();
    }
    mPitchUnit = unit;
}
