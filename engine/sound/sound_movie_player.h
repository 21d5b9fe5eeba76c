// uMovie::Player: plays one movie for a uMovie. Its thread ("uMovie::PlayerThread") opens the
// movie with the media reader, decodes ahead into a ring of 16 YV12 frames and hands the sound
// to the sound system's movie voice; the unit takes the frame that is due on the game thread.
//
// Player states: 0 none, 1 open requested, 2 buffering, 3 ready, 4 playing, 5 pausing,
// 6 paused, 8 close requested, 9 closed.
//
// Times are milliseconds of os::milliseconds(). The playback clock starts when the first frame
// is taken: a frame is due at start + its due time.
//
// Threads: every field both threads use is read and written under the player's lock; reading
// and decoding samples run outside it. A reset (stop, seek) raises a generation count, so a
// sample that was being read across it is dropped. Lock order: the player's lock, then the
// movie voice's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/sound/sound_movie_unit.h"
#include "os/media/media_reader.h"
#include "os/thread/mutex.h"

class JxThread;
class rMovie;
class sSound;

class uMovie::Player {
public:
    enum State : uint32_t {
        kNone = 0,
        kOpenRequested = 1,
        kBuffering = 2,
        kReady = 3,
        kPlaying = 4,
        kPausing = 5,
        kPaused = 6,
        kCloseRequested = 8,
        kClosed = 9,
    };
    static constexpr uint32_t kSlots = 16;
    // The most the 16 frame slots may take; a larger picture does not open.
    static constexpr uint64_t kSlotBudget = 64ull << 20;
    // Buffers the movie voice may hold before the player, pacing by its sound, waits.
    static constexpr uint32_t kAudioQueueLimit = 8;
    static constexpr uint32_t kNoTime = 0xFFFFFFFFu;

    struct Options {
        rMovie* movie = nullptr;  // one reference is taken
        bool loop = false;
        bool audioEnable = true;
        uint32_t category = 1;  // the movie voice's own category stands (sound_movie_voice.h)
        uint32_t volume = 127;
        // With a thread of its own (the default); without one the owner calls step().
        bool threaded = true;
        sSound* sound = nullptr;  // null: sSound::getInstance()
    };

    // State 1; the thread is started.
    explicit Player(const Options& options);
    // Shuts down, waits for state 9, stops the thread.
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // One round of the thread's loop (without its 1 ms sleep): open, pump or close by state.
    void step();

    // --- game thread, each under the lock -------------------------------------------------
    // Takes the next frame into the three planes (Y, U, V as the unit keeps them). False when
    // none is there; else `delay` is ms until the frame is due (negative: late; -1 for a damaged
    // frame, whose planes are zeroed).
    bool takeFrame(uint8_t* y, uint8_t* u, uint8_t* v, int32_t* delay);
    void pause();
    void stop();
    void seek(float seconds);
    // Ends the player: waits while it opens, then asks for the close.
    void shutDown();
    // State 3: drops buffered frames whose due times run backwards (left from before a seek).
    void dropStale();
    void setVolume(uint32_t volume);

    // --- descriptions (valid from state 3 until the close) ----------------------------------
    uint32_t getState() const;
    uint32_t getWidth() const { return mWidth; }
    uint32_t getHeight() const { return mHeight; }
    float getFrameRate() const { return mFrameRate; }
    float getDuration() const { return mDuration; }
    uint32_t getAudioChannels() const { return mAudioChannels; }
    uint32_t getAudioSampleRate() const { return mAudioSampleRate; }
    uint32_t getAudioBits() const { return mAudioBits; }
    bool hasAudio() const { return mAudioOutput; }
    bool isAudioStarted() const;
    bool isEndOfStream() const;
    // The playback clock's start and the end of the last sample read (ms).
    uint32_t getStartTime() const;
    uint32_t getLastSampleEnd() const;
    // Due times of the frames buffered and not yet taken, oldest first (-1 for damaged ones).
    std::vector<int64_t> bufferedDueTimes() const;

private:
    class Thread;
    struct Slot {
        media::Picture picture;  // as the reader gave it (shared with the decoder, not copied)
        bool valid = false;
        uint32_t due = 0;
    };

    void open();
    void closeReader();
    void releaseMovie();
    void pump();
    // Under the lock: counts, offset, last end cleared, seek pending, the movie voice
    // registered again; state 2.
    void resetLocked();
    void registerAudioLocked();
    void stopAudioLocked();
    // Restarts the stream from 0 for a loop; false when the reader cannot seek.
    bool restartLocked(uint32_t now);
    // Offers the held audio block to the movie voice; false while it is refused.
    bool flushHeldAudioLocked();
    uint32_t elapsedSince(uint32_t time, uint32_t now) const { return now - time; }

    sSound* mpSound;
    rMovie* mpMovie;
    bool mHoldsMovie = false;  // our reference on mpMovie was taken (not without a manager)
    bool mLoop, mAudioEnable, mThreaded;
    uint32_t mVolume;

    // Descriptions.
    uint32_t mWidth = 0, mHeight = 0;
    float mFrameRate = 0.0f, mDuration = 0.0f;
    uint32_t mAudioChannels = 0, mAudioSampleRate = 0, mAudioBits = 0;
    bool mAudioOutput = false;

    mutable os::Mutex mLock;
    std::atomic<uint32_t> mState{kOpenRequested};
    uint32_t mStartTime = 0, mPauseTime = 0;
    bool mClockStarted = false;  // a frame has been taken since the last reset
    bool mEndOfStream = false;
    uint32_t mLastSampleEnd = 0;
    std::unique_ptr<media::Source> mpSource;
    std::unique_ptr<media::Reader> mpReader;
    std::unique_ptr<JxThread> mpThread;
    std::atomic<bool> mQuit{false};   // the thread ends
    std::atomic<bool> mAbort{false};  // an open or read in progress gives up

    Slot mSlots[kSlots];
    uint32_t mWriteCount = 0, mReadCount = 0;
    bool mAudioStarted = false;
    uint32_t mFirstAudioTime = kNoTime;
    int64_t mTimeOffset = 0;
    bool mSeekPending = false;
    bool mSkipUntilVideo = false;
    float mSeekTime = 0.0f;
    uint32_t mGeneration = 0;
    std::unique_ptr<media::Sample> mpSample;  // the sample being read (player thread)
    std::vector<uint8_t> mHeldAudio;          // a block the movie voice refused, offered again
};
