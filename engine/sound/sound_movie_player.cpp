/*
 * Decodes a movie ahead into a ring of frames and passes its sound on, with one state variable
 * deciding what happens next. Each step() does one piece of work for the current state: it opens
 * the reader, handles at most one sample, or closes. stop() and seek() do not touch the reader;
 * they reset the counters under the lock and leave the repositioning to the next pump(). Filling
 * ends in kReady or kPaused, and takeFrame() moves on from both to kPlaying. The reader is
 * created, used and destroyed by the stepping thread alone, so pump() may read without the lock.
 */
#include "engine/sound/sound_movie_player.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "engine/core/jx_file.h"
#include "engine/core/jx_thread.h"
#include "engine/framework/resource_system.h"
#include "engine/sound/sound_movie_resource.h"
#include "engine/sound/sound_system.h"
#include "os/media/media_reader.h"
#include "os/thread/thread.h"
#include "os/time/clock.h"

namespace {

// The movie's bytes from a file opened with the engine's file class.
class MovieFileSource final : public media::Source {
public:
    explicit MovieFileSource(const char* path) : mFile(path, JxFile::kModeRead) {}
    bool isOpen() { return mFile.isReadable(); }
    int64_t read(void* destination, int64_t bytes) override {
        // The cap of 1 MiB is applied while the count is still 64 bits wide: a request for 4 GiB
        // becomes 1 MiB, where a plain cast would make it 0. Larger requests are therefore
        // answered short.
        const uint32_t n = uint32_t(std::min<int64_t>(bytes, 1 << 20));
        return mFile.read(destination, n);
    }
    bool seek(int64_t position) override {
        if (position < 0 || position > size()) return false;
        return mFile.seek(uint32_t(position), JxFile::kSeekBegin) == uint32_t(position);
    }
    int64_t size() const override { return const_cast<JxFile&>(mFile).getSize(); }

private:
    JxFile mFile;
};

// A sleep that measures real time whatever clock the program runs on.
void moviePlayerNap() { os::realClock().sleepMs(1); }

}  // namespace

class uMovie::Player::Thread final : public JxThread {
public:
    explicit Thread(Player& owner) : JxThread(0x4000, 0, "uMovie::PlayerThread"), mOwner(owner) {}
    ~Thread() override { join(); }

protected:
    void run(uint32_t) override {
        while (!isStopRequested() && !mOwner.mQuit.load(std::memory_order_acquire)) {
            mOwner.step();
            moviePlayerNap();
        }
    }

private:
    Player& mOwner;
};

// Starts the thread as its last step, because run() calls step() at once and needs the members
// built. A null movie is accepted: open() finds no source and the player ends in kClosed.
uMovie::Player::Player(const Options& options)
    : mpSound(options.sound ? options.sound : sSound::getInstance()),
      mpMovie(options.movie),
      mLoop(options.loop),
      mAudioEnable(options.audioEnable),
      mThreaded(options.threaded),
      mVolume(std::min<uint32_t>(options.volume, 127)),
      mpSample(std::make_unique<media::Sample>()) {
    mHoldsMovie = mpMovie && mpMovie->addRef();
    if (mThreaded) {
        mpThread = std::make_unique<Thread>(*this);
        mpThread->setPriority(os::kThreadPriorityAboveNormal);
        mpThread->start();
    }
}

// Waits for kClosed before it sets mQuit: the close is done by step(), and a thread that had
// already quit would leave this loop waiting for ever. Without a thread the loop does the steps
// itself.
uMovie::Player::~Player() {
    shutDown();
    while (getState() != kClosed) {
        if (mThreaded) moviePlayerNap();
        else step();
    }
    mQuit.store(true, std::memory_order_release);
    mpThread.reset();
    releaseMovie();
}

// Gives back the reference the player took on its movie; without a resource manager none was
// taken, and the movie stays its creator's.
void uMovie::Player::releaseMovie() {
    if (mpMovie && mHoldsMovie) mpMovie->release();
    mpMovie = nullptr;
    mHoldsMovie = false;
}

uint32_t uMovie::Player::getState() const { return mState.load(std::memory_order_acquire); }

bool uMovie::Player::isAudioStarted() const {
    os::ScopedLock lock(mLock);
    return mAudioStarted;
}

bool uMovie::Player::isEndOfStream() const {
    os::ScopedLock lock(mLock);
    return mEndOfStream;
}

uint32_t uMovie::Player::getStartTime() const {
    os::ScopedLock lock(mLock);
    return mStartTime;
}

uint32_t uMovie::Player::getLastSampleEnd() const {
    os::ScopedLock lock(mLock);
    return mLastSampleEnd;
}

std::vector<int64_t> uMovie::Player::bufferedDueTimes() const {
    os::ScopedLock lock(mLock);
    std::vector<int64_t> out;
    for (uint32_t i = mReadCount; i < mWriteCount; ++i) {
        const Slot& s = mSlots[i % kSlots];
        out.push_back(s.valid ? int64_t(s.due) : -1);
    }
    return out;
}

void uMovie::Player::step() {
    switch (getState()) {
        case kOpenRequested: open(); break;
        case kBuffering:
        case kPlaying:
        case kPausing: pump(); break;
        case kCloseRequested: closeReader(); break;
        default: break;
    }
}

// --- opening and closing ---------------------------------------------------------------------

namespace {

// Tells on stderr why a movie is not played, once a run for each file: the attract loop asks for
// the same movie again and again.
void tellNotPlayed(const rMovie* movie, const std::string& why) {
    static std::mutex lock;
    static std::set<std::string> told;
    std::string name = "(no movie)";
    if (movie && *movie->getFilePath())
        name = movie->getFilePath();
    else if (movie && movie->getPath())
        name = sResource::openedFilePath(sResource::getInstance(), &rMovie::DTI, movie->getPath());
    std::lock_guard<std::mutex> guard(lock);
    if (!told.insert(name).second) return;
    std::fprintf(stderr, "movie \"%s\": not played: %s\n", name.c_str(), why.c_str());
}

}  // namespace

// Prefers bytes in memory to a file path. The slow work runs on locals without the lock, and only
// a reader that passed the checks is moved into the members. Each failure goes through
// closeReader(), so the state always leaves kOpenRequested, which shutDown() waits for.
void uMovie::Player::open() {
    std::unique_ptr<media::Source> source;
    if (mpMovie && mpMovie->getData()) {
        source = std::make_unique<media::MemorySource>(mpMovie->getData(), mpMovie->getDataSize());
    } else if (mpMovie && *mpMovie->getFilePath()) {
        auto file = std::make_unique<MovieFileSource>(mpMovie->getFilePath());
        if (file->isOpen()) source = std::move(file);
    }
    std::unique_ptr<media::Reader> reader;
    std::string why = "its file cannot be opened";
    if (source && !mAbort.load()) reader = media::Reader::open(*source, &mAbort, &why);
    if (!reader) {
        if (!mAbort.load()) tellNotPlayed(mpMovie, why);
        closeReader();
        return;
    }
    const media::VideoInfo& video = reader->video();
    const media::AudioInfo& audio = reader->audio();
    bool audioOutput = false;
    if (audio.present) {
        reader->setOutputSetting(media::Output::Audio, "EnableDiscreteOutput", 1);
        reader->setOutputSetting(media::Output::Audio, "SpeakerConfig", 6);
        // Sound in another format is not handed on: at 44100 Hz the movie plays silently, and its
        // channels, rate and bits are reported as 0.
        audioOutput = audio.sampleRate == 48000 && audio.bitsPerSample >= 16;
    }
    // The slots hold width x height x 1.5 bytes each: odd, oversized or too costly pictures
    // are refused before anything is allocated.
    const uint64_t frameBytes = uint64_t(video.width) * video.height * 3 / 2;
    // The budget leaves 4 MiB for each of the 16 slots: 1920 x 1080 takes 3,110,400 bytes and
    // fits, 2560 x 1440 takes 5,529,600 and does not. Sides must be even because the chroma planes
    // have half the width and height.
    if (!reader->setOutputSetting(media::Output::Video, "VideoSampleDurations", 1) ||
        video.width == 0 || video.height == 0 || video.width % 2 || video.height % 2 ||
        video.width > media::kMaxPictureSide || video.height > media::kMaxPictureSide ||
        frameBytes * kSlots > kSlotBudget) {
        tellNotPlayed(mpMovie, "its picture of " + std::to_string(video.width) + " x " +
                                   std::to_string(video.height) + " needs more than the " +
                                   std::to_string(kSlotBudget >> 20) + " MB its frames may take");
        closeReader();
        return;
    }
    os::ScopedLock lock(mLock);
    mWidth = video.width;
    mHeight = video.height;
    // The reader counts in units of 100 ns: 400000 for a frame gives 25 frames a second.
    mFrameRate = video.timePerFrame > 0 ? float(1e7 / double(video.timePerFrame)) : 0.0f;
    mDuration = float(double(reader->duration()) * 1e-7);
    mAudioOutput = audioOutput;
    mAudioChannels = audioOutput ? audio.channels : 0;
    mAudioSampleRate = audioOutput ? 48000 : 0;
    mAudioBits = audioOutput ? audio.bitsPerSample : 0;
    mpSource = std::move(source);
    mpReader = std::move(reader);
    mSeekTime = 0.0f;
    // Has to follow the audio fields, since it registers the movie voice with them. It also leaves
    // a seek to 0 pending, which pump() carries out first.
    resetLocked();
    mAudioStarted = false;
    mFirstAudioTime = kNoTime;
}

// The order matters. stopAudioLocked() does nothing once mAudioOutput is false, so it comes first;
// the reader goes before the source it was opened on; kClosed is stored last, because others watch
// for it without the lock and take the close as done.
void uMovie::Player::closeReader() {
    os::ScopedLock lock(mLock);
    stopAudioLocked();
    mpReader.reset();
    mpSource.reset();
    for (Slot& s : mSlots) s = Slot{};
    mReadCount = mWriteCount = 0;
    mHeldAudio.clear();
    releaseMovie();
    mWidth = mHeight = 0;
    mFrameRate = mDuration = 0.0f;
    mAudioChannels = mAudioSampleRate = mAudioBits = 0;
    mAudioOutput = false;
    mState.store(kClosed, std::memory_order_release);
}

void uMovie::Player::registerAudioLocked() {
    if (!mAudioOutput || !mpSound) return;
    mpSound->registerMovieSource(this, mAudioBits);
    mpSound->setMovieChannels(this, mAudioChannels);
    mpSound->setMovieVolume(this, float(mVolume) / 127.0f, false);
}

void uMovie::Player::stopAudioLocked() {
    if (!mAudioOutput) return;
    if (mpSound) mpSound->stopMovieAudio(this);
    mAudioStarted = false;
    mFirstAudioTime = kNoTime;
}

// Raising mGeneration makes pump() drop a sample it is reading at this moment, whose time belongs
// to the old position. Old pictures may stay in the slots: with both counts at 0 nothing reaches
// them before they are overwritten.
void uMovie::Player::resetLocked() {
    mReadCount = mWriteCount = 0;
    mTimeOffset = 0;
    mLastSampleEnd = 0;
    mSeekPending = true;
    mClockStarted = false;
    ++mGeneration;
    mHeldAudio.clear();
    registerAudioLocked();
    mEndOfStream = false;
    mState.store(kBuffering, std::memory_order_release);
}

// --- pumping -----------------------------------------------------------------------------------

bool uMovie::Player::flushHeldAudioLocked() {
    if (mHeldAudio.empty()) return true;
    if (!mpSound || mpSound->queueMovieAudio(this, mHeldAudio.data(), uint32_t(mHeldAudio.size()))) {
        mHeldAudio.clear();
        return true;
    }
    return false;
}

// Moves the zero of the clock to the present, so due times do not grow from round to round. With
// start 1000 and now 6000, 5000 ms have elapsed: a buffered frame due at 5100 becomes due at 100,
// which is still 6100 on the clock. If the last sample ended at 5200 with no offset, mTimeOffset
// becomes 200, and the new round's frame at time 0 follows at 6200.
bool uMovie::Player::restartLocked(uint32_t now) {
    if (!mpReader->setRange(0)) return false;
    // The clock runs from the first frame taken and stands still while paused: before it has
    // started nothing has elapsed, and while paused the pause time is its present.
    const uint32_t state = getState();
    const bool paused = state == kPausing || state == kPaused;
    const uint32_t present = !mClockStarted ? mStartTime : paused ? mPauseTime : now;
    const int64_t elapsed = int64_t(elapsedSince(mStartTime, present));
    // The frames still buffered keep their place on the new clock (start = now).
    for (uint32_t i = mReadCount; i < mWriteCount; ++i) {
        Slot& s = mSlots[i % kSlots];
        s.due = uint32_t(std::max<int64_t>(0, int64_t(s.due) - elapsed));
    }
    mStartTime = present;
    mTimeOffset = std::max<int64_t>(0, int64_t(mLastSampleEnd) + mTimeOffset - elapsed);
    mSkipUntilVideo = true;
    return true;
}

// Lets go of the lock for a pending seek and for getNextSample(), so the game thread does not wait
// for decoding. The state may change meanwhile, so the generation noted before the read is
// compared after it.
void uMovie::Player::pump() {
    uint32_t generation;
    bool seek = false;
    float seekTime = 0.0f;
    {
        os::ScopedLock lock(mLock);
        const uint32_t state = getState();
        if (state != kBuffering && state != kPlaying && state != kPausing) return;
        if (mEndOfStream) {
            if (mAudioEnable && mAudioOutput && mpSound) {
                flushHeldAudioLocked();
                mpSound->padMovieAudio(this);
            }
            // Nothing more will be read, so the state moves on with whatever is buffered. A movie
            // shorter than the ring becomes ready this way.
            if (state == kBuffering) mState.store(kReady);
            if (state == kPausing) mState.store(kPaused);
            return;
        }
        generation = mGeneration;
        if (mSeekPending) {
            seek = true;
            seekTime = mSeekTime;
            // Cleared before the lock is let go: a stop or seek that comes during setRange() sets
            // it again, and the next call goes to the newer position.
            mSeekPending = false;
        }
    }
    if (seek) {
        if (!mpReader->setRange(int64_t(double(seekTime) * 1e7))) closeReader();
        return;
    }
    bool room;
    {
        os::ScopedLock lock(mLock);
        const bool audioRoom = !mAudioEnable || !mAudioOutput || !mpSound ||
                               mpSound->canQueueMovieAudio(this, kAudioQueueLimit);
        // While the voice refuses the held block there is no room and no sample is read, so
        // mHeldAudio is empty again before another block can need it.
        room = mWriteCount - mReadCount < kSlots && audioRoom && flushHeldAudioLocked();
        if (!room) {
            if (getState() == kBuffering) mState.store(kReady);
            else if (getState() == kPausing) mState.store(kPaused);
            return;
        }
    }
    media::Sample& sample = *mpSample;
    const media::ReadStatus status = mpReader->getNextSample(sample);
    if (status == media::ReadStatus::Error) {
        closeReader();
        return;
    }
    os::ScopedLock lock(mLock);
    if (generation != mGeneration) return;  // a stop or seek came while reading
    if (status == media::ReadStatus::EndOfStream) {
        if (mLoop) {
            if (!restartLocked(os::milliseconds())) closeReader();  // the lock is recursive
        } else {
            mEndOfStream = true;
        }
        return;
    }
    const bool video = sample.output == media::Output::Video;
    // After a loop restart, sound is dropped until a picture arrives or a sample is marked as a
    // clean point or discontinuity.
    if (mSkipUntilVideo) {
        if (video || (sample.flags & (media::kSampleCleanPoint | media::kSampleDiscontinuity)))
            mSkipUntilVideo = false;
        else
            return;
    }
    const int64_t timeMs = sample.time / 10000;
    if (video) {
        // The room found before the read still holds, since mWriteCount is raised only here and
        // takeFrame() can only free slots. The counts run on past 16 and the remainder picks the
        // slot: with 18 written and 5 read, 13 frames wait and the next goes into slot 2.
        Slot& slot = mSlots[mWriteCount % kSlots];
        // A damaged sample, or a picture of another size, leaves an invalid slot, taken as a
        // zeroed picture; nothing is read past the picture's planes.
        slot.valid = !(sample.flags & media::kSampleDataLoss) && sample.picture &&
                     sample.picture.width == mWidth && sample.picture.height == mHeight;
        slot.picture = slot.valid ? std::move(sample.picture) : media::Picture{};
        sample.picture = media::Picture{};
        slot.due = uint32_t(std::max<int64_t>(0, mTimeOffset + timeMs));
        ++mWriteCount;
    } else if (mAudioOutput && mpSound && !sample.data.empty()) {
        if (!mpSound->queueMovieAudio(this, sample.data.data(), uint32_t(sample.data.size())))
            mHeldAudio = sample.data;
        if (mFirstAudioTime == kNoTime)
            mFirstAudioTime = uint32_t(std::max<int64_t>(0, mTimeOffset + timeMs));
    }
    mLastSampleEnd = uint32_t(std::max<int64_t>(0, (sample.time + sample.duration) / 10000));
}

// --- game thread -------------------------------------------------------------------------------

bool uMovie::Player::takeFrame(uint8_t* y, uint8_t* u, uint8_t* v, int32_t* delay) {
    os::ScopedLock lock(mLock);
    const uint32_t now = os::milliseconds();
    switch (getState()) {
        case kReady:
            // Due times count from the movie's beginning, so the start is moved back by the seek
            // time: after a seek to 2.5 s it is now - 2500, and a frame due at 2500 is due at
            // once.
            mStartTime = now - uint32_t(double(mSeekTime) * 1000.0);
            mClockStarted = true;
            mState.store(kPlaying);
            break;
        case kPaused:
            mStartTime += now - mPauseTime;
            mState.store(kPlaying);
            break;
        case kPlaying: break;
        default: return false;
    }
    // Until a block of sound has been read, mFirstAudioTime holds the largest 32-bit value, which
    // is never less than the elapsed time, so the voice is not started.
    if (mAudioOutput && !mAudioStarted && mFirstAudioTime < now - mStartTime) {
        if (mpSound) mpSound->startMovieAudio(this);
        mAudioStarted = true;
    }
    if (mReadCount >= mWriteCount) return false;
    Slot& slot = mSlots[mReadCount % kSlots];
    const size_t ySize = size_t(mWidth) * mHeight, cSize = ySize / 4;
    // With start 1000 and due time 40, a call at 1030 gives a delay of 10 and one at 1060 gives
    // -20. The signed difference stays right when the millisecond counter wraps.
    if (slot.valid) {
        slot.picture.copyTo(y, u, v);
        // Taken: the decoder may have its picture back.
        slot.picture = media::Picture{};
        *delay = int32_t(int64_t(slot.due) + int64_t(int32_t(mStartTime - now)));
    } else {
        std::memset(y, 0, ySize);
        std::memset(u, 0, cSize);
        std::memset(v, 0, cSize);
        *delay = -1;
    }
    ++mReadCount;
    return true;
}

// The player stays in kPausing while pump() goes on filling the ring, and takeFrame() returns
// false during that time. Only kPaused can be resumed.
void uMovie::Player::pause() {
    os::ScopedLock lock(mLock);
    if (getState() != kPlaying) return;
    if (mAudioOutput) {
        stopAudioLocked();
        registerAudioLocked();
    }
    mState.store(kPausing);
    mPauseTime = os::milliseconds();
}

void uMovie::Player::stop() {
    os::ScopedLock lock(mLock);
    const uint32_t state = getState();
    if (state != kPlaying && state != kPaused) return;
    stopAudioLocked();
    mSeekTime = 0.0f;
    resetLocked();
}

void uMovie::Player::seek(float seconds) {
    os::ScopedLock lock(mLock);
    const uint32_t state = getState();
    if (state != kReady && state != kPlaying && state != kPaused && state != kCloseRequested) return;
    stopAudioLocked();
    mSeekTime = std::max(0.0f, seconds);
    resetLocked();
}

void uMovie::Player::shutDown() {
    // An open in progress gives up at its next read.
    mAbort.store(true, std::memory_order_release);
    // Waits before taking the lock, because open() needs the lock to finish.
    while (getState() == kOpenRequested) {
        if (mThreaded) moviePlayerNap();
        else step();
    }
    os::ScopedLock lock(mLock);
    const uint32_t state = getState();
    if (state == kPlaying || state == kPausing || state == kPaused) stopAudioLocked();
    if (state != kCloseRequested && state != kClosed) mState.store(kCloseRequested);
}

// With due times 900, 940, 0, 40 the third runs backwards, so the two before it are made invalid.
// They stay in the ring: takeFrame() still hands each of them out, as a zeroed picture with delay
// -1.
void uMovie::Player::dropStale() {
    os::ScopedLock lock(mLock);
    if (getState() != kReady) return;
    int64_t previous = 0;
    for (uint32_t i = mReadCount; i < mWriteCount; ++i) {
        Slot& s = mSlots[i % kSlots];
        if (s.valid && int64_t(s.due) < previous) {
            for (uint32_t j = mReadCount; j < i; ++j) {
                mSlots[j % kSlots].valid = false;
                mSlots[j % kSlots].picture = media::Picture{};
            }
            previous = 0;  // the slot after an invalidation compares with 0
            continue;
        }
        previous = s.due;
    }
}

void uMovie::Player::setVolume(uint32_t volume) {
    os::ScopedLock lock(mLock);
    mVolume = std::min<uint32_t>(volume, 127);
    if (mpSound) mpSound->setMovieVolume(this, float(mVolume) / 127.0f, false);
}
