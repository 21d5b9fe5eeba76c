/*
 * Runs a movie as a unit: it owns the player, copies frames into textures when they are due and
 * draws them onto a target texture. The control calls change mStatus and, where needed, pass the
 * request to the player; move() then compares mStatus with the player's state and completes the
 * change. A picture goes from takeFrame() into the plane buffers, waits there until its delay is
 * over, is copied into one of three texture sets by upload() and reaches the target in draw().
 * setMovie() only notes a movie, which the next move() opens, and play() has no effect until that
 * opening has finished.
 */
#include "engine/sound/sound_movie_unit.h"

#include <algorithm>
#include <cstring>

#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/render/draw_context.h"
#include "engine/render/texture.h"
#include "engine/render/texture_resource.h"
#include "engine/sound/sound_movie_player.h"
#include "engine/sound/sound_movie_resource.h"
#include "engine/sound/sound_movie_shader.h"
#include "engine/sound/sound_system.h"
#include "os/time/clock.h"

JX_DEFINE_CLASS(uMovie, cUnit, 0);

namespace {

// As the value of mLastFetch it means that no frame waits in the plane buffers: the next update
// skips both the wait and the upload and asks the player at once.
constexpr uint32_t kMovieNoTime = 0xFFFFFFFFu;

void movieAddEvent(JxPropertyList* list, void* owner, const char* name, JxPropertyEventFn fn) {
    JxProperty record;
    record.initVariable(owner, kJxPropEvent, name, nullptr, kJxPropAttrNoSave, 0);
    record.mGetter = jxPropertyFn(fn);
    list->addProperty(record);
}

// The owner must have been a uMovie pointer when it became void*, as in registerProperties(); a
// pointer to a base class could have another address.
uMovie& movieOf(void* owner) { return *static_cast<uMovie*>(owner); }

}  // namespace

uMovie::uMovie() = default;

uMovie::~uMovie() {
    mpPlayer.reset();
    if (mpMovie) mpMovie->release();
    mpMovie = nullptr;
    releaseTextures();
    if (mpPendingMovie) mpPendingMovie->release();
    mpPendingMovie = nullptr;
    setTargetTexture(nullptr);
}

void uMovie::registerProperties(JxPropertyList* list) {
    cUnit::registerProperties(list);
    list->addMarker("Attribute", kJxPropGroup);
    list->addVariable(this, "mPresentationMode", kJxPropU32, &mPresentationMode, 0);
    // mLoop is handed over when move() creates the player, so a change acts from the next opening
    // on.
    list->addVariable(this, "mLoop", kJxPropBool, &mLoop, 0);
    list->addVariable(this, "mAudioEnable", kJxPropBool, &mAudioEnable, 0);
    list->addVariable(this, "mClear", kJxPropBool, &mClear, 0);
    JxProperty movie;
    // The getter shows the movie in use, not a pending one, so a movie set here appears only after
    // the next move(). The setter turns a resource of another type into null, which closes the
    // present movie if setMovie() accepts the call.
    movie.initCustomAccessor(
        this, "Movie", "resource",
        jxPropertyFn(+[](void* o) -> cResource* { return movieOf(o).mpMovie; }),
        jxPropertyFn(+[](void* o, cResource* r) {
            movieOf(o).setMovie(r && r->getDTI()->isKindOf(&rMovie::DTI) ? static_cast<rMovie*>(r)
                                                                         : nullptr);
        }),
        0, nullptr, nullptr);
    list->addProperty(movie);
    JxProperty target;
    target.initCustomAccessor(
        this, "mpRenderTarget", "resource",
        jxPropertyFn(+[](void* o) -> cResource* { return movieOf(o).mpTarget; }),
        jxPropertyFn(+[](void* o, cResource* r) { movieOf(o).setTargetTexture(r); }), 0, nullptr,
        nullptr);
    list->addProperty(target);
    list->addMarker("VideoDesc", kJxPropGroup);
    list->addVariable(this, "mVideoWidth", kJxPropU32, &mVideoWidth, 0);
    list->addVariable(this, "mVideoHeight", kJxPropU32, &mVideoHeight, 0);
    list->addVariable(this, "mVideoFrameRate", kJxPropF32, &mVideoFrameRate, 0);
    list->addMarker("", kJxPropGroupEnd);
    list->addMarker("AudioDesc", kJxPropGroup);
    list->addVariable(this, "mAudioChannels", kJxPropU32, &mAudioChannels, 0);
    list->addVariable(this, "mAudioSampleRate", kJxPropU32, &mAudioSampleRate, 0);
    list->addVariable(this, "mAudioBitsPerSample", kJxPropU32, &mAudioBitsPerSample, 0);
    list->addMarker("", kJxPropGroupEnd);
    list->addVariable(this, "mDrawFrame", kJxPropU32, &mDrawFrame, 0);
    list->addVariable(this, "mClipDuration", kJxPropF32, &mClipDuration, 0);
    list->addVariable(this, "mStatus", kJxPropU32, &mStatus, 0);
    list->addMarker("", kJxPropGroupEnd);
    list->addMarker("Control", kJxPropGroup);
    movieAddEvent(list, this, "Play", +[](void* o, uintptr_t) { movieOf(o).play(); });
    movieAddEvent(list, this, "Pause", +[](void* o, uintptr_t) { movieOf(o).pause(); });
    movieAddEvent(list, this, "Stop", +[](void* o, uintptr_t) { movieOf(o).stop(); });
    movieAddEvent(list, this, "ShutDown", +[](void* o, uintptr_t) { movieOf(o).shutDown(); });
    list->addAccessor(
        this, "Volume", kJxPropU32, +[](void* o) -> uint32_t { return movieOf(o).mVolume; },
        +[](void* o, uint32_t v) { movieOf(o).setVolume(v); }, 0);
    list->addAccessor(
        this, "Category", kJxPropU32, +[](void* o) -> uint32_t { return movieOf(o).mCategory; },
        +[](void* o, uint32_t v) { movieOf(o).setCategory(v); }, 0);
    movieAddEvent(list, this, "Seek", +[](void* o, uintptr_t) { movieOf(o).seek(); });
    list->addVariable(this, "mSeekTime", kJxPropF32, &mSeekTime, 0);
    list->addMarker("", kJxPropGroupEnd);
    list->addMarker("Debug", kJxPropGroup);
    // The empty setter makes this property read-only.
    list->addAccessor(
        this, "PlayerStatus", kJxPropU32,
        +[](void* o) -> uint32_t { return movieOf(o).getPlayerStatus(); },
        +[](void*, uint32_t) {}, kJxPropAttrNoSave);
    list->addVariable(this, "mDelayVideo", kJxPropBool, &mDelayVideo, kJxPropAttrNoSave);
    list->addAccessor(
        this, "DelaySound", kJxPropBool,
        +[](void* o) -> uint8_t { return movieOf(o).mDelaySound ? 1 : 0; },
        +[](void*, uint8_t) {}, kJxPropAttrNoSave);
    list->addMarker("", kJxPropGroupEnd);
}

uint32_t uMovie::getPlayerStatus() const { return mpPlayer ? mpPlayer->getState() : 0; }

nDraw::Texture* uMovie::getPlaneTexture(uint32_t plane) const {
    return plane < 3 ? mpPlanes[mTriple][plane] : nullptr;
}

const uint8_t* uMovie::getPlaneBuffer(uint32_t plane) const {
    return plane < 3 && !mBuffers[plane].empty() ? mBuffers[plane].data() : nullptr;
}

void uMovie::stepPlayer() {
    if (mpPlayer) mpPlayer->step();
}

// --- control -------------------------------------------------------------------------------------

void uMovie::setMovie(rMovie* movie) {
    // In other states the call does nothing and the movie is not kept for later. When accepted,
    // the movie waits in mpPendingMovie with a reference of its own until move() takes it over.
    if (mStatus != kIdle && mStatus != kReady && mStatus != kStopped) return;
    if (movie) movie->addRef();
    if (mpPendingMovie) mpPendingMovie->release();
    mpPendingMovie = movie;
    mStatus = kOpenRequested;
}

void uMovie::setTargetTexture(cResource* target) {
    if (target == mpTarget) return;
    if (target) target->addRef();
    if (mpTarget) mpTarget->release();
    mpTarget = target;
}

void uMovie::setVolume(uint32_t volume) {
    mVolume = std::min<uint32_t>(volume, 127);
    if (mpPlayer) mpPlayer->setVolume(mVolume);
}

void uMovie::play() {
    if (!mpMovie || !mpPlayer) return;
    const uint32_t now = os::milliseconds();
    // Does not call the player: its clock starts with the first takeFrame(). Setting mLastFetch to
    // now with a delay of -1 lets the next update pass the wait, since 0 <= -1 is false, and with
    // mFrameFetched at 0 that update uploads zeroed planes.
    if (mStatus == kReady || mStatus == kStopped || mStatus == kSeeked) {
        mLastFetch = now;
        mDelay = -1;
        mDrawFrame = 0;
        mFrameReady = 0;
        mFrameFetched = 0;
        mDelayVideo = false;
        mDelaySound = false;
        mStatus = kPlaying;
    } else if (mStatus == kPaused) {
        // The delay turns negative: the next update takes a frame at once, which resumes the
        // player's clock now.
        mDelay += int32_t(mPauseTime - now);
        mStatus = kPlaying;
    }
}

void uMovie::pause() {
    if (!mpMovie || !mpPlayer || mStatus != kPlaying) return;
    mStatus = kPausing;
    mpPlayer->pause();
    mPauseTime = os::milliseconds();
}

// The player rewinds and fills its ring again, so the movie can be played from the start without a
// new opening. move() sets kStopped once the player is ready.
void uMovie::stop() {
    if (!mpMovie || !mpPlayer || (mStatus != kPlaying && mStatus != kPaused)) return;
    mStatus = kStopping;
    mpPlayer->stop();
}

// May hold up the caller while the player is still opening. The close itself comes later: move()
// sees kClosed and lets go of the movie and the textures.
void uMovie::shutDown() {
    if (!mpMovie || !mpPlayer || mStatus == kIdle || mStatus == kShutDown) return;
    mStatus = kShutDown;
    mpPlayer->shutDown();
}

void uMovie::seek() {
    if (!mpMovie || !mpPlayer) return;
    if (mStatus != kReady && mStatus != kPlaying && mStatus != kPaused && mStatus != kStopped &&
        mStatus != kSeeked)
        return;
    mStatus = kSeeking;
    mpPlayer->seek(mSeekTime);
}

// --- update ----------------------------------------------------------------------------------

void uMovie::clearDescriptions() {
    mVideoWidth = mVideoHeight = 0;
    mVideoFrameRate = 0.0f;
    mAudioChannels = mAudioSampleRate = mAudioBitsPerSample = 0;
    mClipDuration = 0.0f;
}

void uMovie::releaseTextures() {
    for (auto& triple : mpPlanes)
        for (nDraw::Texture*& t : triple) {
            if (t) t->release();
            t = nullptr;
        }
    for (auto& b : mBuffers) {
        b.clear();
        b.shrink_to_fit();
    }
    mTriple = 0;
    mFrameReady = 0;
}

// Makes three sets of Y, U and V planes, and one set of buffers that takeFrame() writes into. For
// 640 x 480 these are 307200, 76800 and 76800 bytes, matching the sizes the player works out from
// the same width and height.
bool uMovie::createTextures() {
    const uint32_t w = mVideoWidth, h = mVideoHeight;
    for (auto& triple : mpPlanes) {
        triple[0] = nDraw::Texture::init2D(w, h, 1, 1, kTextureFormatA8, 1, 0, nullptr, nullptr);
        triple[1] = nDraw::Texture::init2D(w / 2, h / 2, 1, 1, kTextureFormatA8, 1, 0, nullptr, nullptr);
        triple[2] = nDraw::Texture::init2D(w / 2, h / 2, 1, 1, kTextureFormatA8, 1, 0, nullptr, nullptr);
        // The textures made so far stay in mpPlanes; the caller's closePlayer() releases them.
        if (!triple[0] || !triple[1] || !triple[2]) return false;
    }
    mBuffers[0].assign(size_t(w) * h, 0);
    mBuffers[1].assign(size_t(w / 2) * (h / 2), 0);
    mBuffers[2].assign(size_t(w / 2) * (h / 2), 0);
    mTriple = 0;
    return true;
}

// Destroys the player before the movie is released. The player may hold no reference of its own,
// and its destructor waits until the reader, which may be working on the movie's bytes, is closed.
void uMovie::closePlayer() {
    mpPlayer.reset();
    if (mpMovie) mpMovie->release();
    mpMovie = nullptr;
    mStatus = kIdle;
    clearDescriptions();
    mDrawFrame = 0xFFFFFFFFu;
    releaseTextures();
}

void uMovie::move() {
    const uint32_t playerState = mpPlayer ? mpPlayer->getState() : 0;
    switch (mStatus) {
        case kOpenRequested: {
            // The old player goes first for the same reason as in closePlayer(), and this can take
            // as long as its close takes. The pending movie's reference then passes to mpMovie
            // without another addRef().
            mpPlayer.reset();
            if (mpMovie) mpMovie->release();
            mpMovie = nullptr;
            clearDescriptions();
            releaseTextures();
            mpMovie = mpPendingMovie;
            mpPendingMovie = nullptr;
            if (!mpMovie) {
                mStatus = kIdle;
                break;
            }
            Player::Options options;
            options.movie = mpMovie;
            options.loop = mLoop;
            options.audioEnable = mAudioEnable;
            options.category = mCategory;
            options.volume = mVolume;
            options.threaded = mThreadedPlayer;
            options.sound = mpSound;
            mpPlayer = std::make_unique<Player>(options);
            mStatus = kOpening;
            break;
        }
        case kOpening:
            if (playerState == Player::kClosed) {
                closePlayer();
            } else if (playerState == Player::kReady) {
                // These getters take no lock. They can be read here because open() wrote the
                // values before the state left kOpenRequested, and kReady has been seen.
                mVideoWidth = mpPlayer->getWidth();
                mVideoHeight = mpPlayer->getHeight();
                mVideoFrameRate = mpPlayer->getFrameRate();
                mClipDuration = mpPlayer->getDuration();
                mAudioChannels = mpPlayer->getAudioChannels();
                mAudioSampleRate = mpPlayer->getAudioSampleRate();
                mAudioBitsPerSample = mpPlayer->getAudioBits();
                if (!createTextures()) {
                    closePlayer();
                    break;
                }
                mpPlayer->setVolume(mVolume);
                mStatus = kReady;
            }
            break;
        case kPlaying: playingUpdate(); break;
        case kPausing:
            if (playerState == Player::kClosed) closePlayer();
            else if (playerState == Player::kPaused) mStatus = kPaused;
            break;
        case kStopping:
        case kSeeking:
            // A stop or seek that the player accepts puts it into kBuffering at once, so kReady
            // seen here means that the ring has been filled from the new position.
            if (playerState == Player::kClosed) {
                closePlayer();
            } else if (playerState == Player::kReady) {
                mpPlayer->dropStale();
                mStatus = mStatus == kStopping ? kStopped : kSeeked;
            }
            break;
        case kReady:
        case kPaused:
        case kStopped:
        case kShutDown:
        case kSeeked:
            if (playerState == Player::kClosed) closePlayer();
            break;
        default: break;
    }
}

void uMovie::upload() {
    // Moves to the next set before writing, so the set that was drawn last is left alone while
    // this one is filled.
    mTriple = (mTriple + 1) % 3;
    const uint32_t w = mVideoWidth, h = mVideoHeight;
    const uint32_t widths[3] = {w, w / 2, w / 2}, heights[3] = {h, h / 2, h / 2};
    bool copied = true;
    for (uint32_t p = 0; p < 3; ++p) {
        nDraw::Texture* t = mpPlanes[mTriple][p];
        if (!t) {
            copied = false;
            continue;
        }
        const nDraw::MappedSubresource m = t->map(0, 3, nullptr);
        if (!m.pData) {
            copied = false;
            continue;
        }
        auto* out = static_cast<uint8_t*>(m.pData);
        // Copies row by row because the texture's rows may lie further apart than the picture is
        // wide; one copy of the whole plane would then shear the picture.
        for (uint32_t r = 0; r < heights[p]; ++r) {
            if (mFrameFetched)
                std::memcpy(out + size_t(r) * m.RowPitch, mBuffers[p].data() + size_t(r) * widths[p],
                            widths[p]);
            else
                std::memset(out + size_t(r) * m.RowPitch, 0, widths[p]);
        }
        t->unmap(0);
    }
    // The zeroed planes written before the first frame do not count as a picture, so draw() keeps
    // waiting for a real one.
    if (copied && mFrameFetched) {
        ++mDrawFrame;
        mFrameReady = 1;
    }
}

void uMovie::playingUpdate() {
    Player& player = *mpPlayer;
    sSound* sound = mpSound ? mpSound : sSound::getInstance();
    // Set when the voice has been started but no longer plays, and kept until play() starts the
    // movie afresh.
    if (!mDelaySound && mAudioEnable && player.hasAudio() && player.isAudioStarted() && sound &&
        !sound->isMovieAudioPlaying(&player))
        mDelaySound = true;
    if (player.getState() == Player::kClosed) {
        closePlayer();
        return;
    }
    const uint32_t now = os::milliseconds();
    // A frame taken at 1030 with a delay of 10 is uploaded by the first update after 1040. A
    // negative delay does not wait.
    if (mLastFetch != kMovieNoTime && int32_t(now - mLastFetch) <= mDelay) return;
    if (mLastFetch != kMovieNoTime) upload();

    mDelay = -1;
    bool taken = false;
    // Catches up when the movie is late: frames with a negative delay are taken one after another,
    // each overwriting the last in the plane buffers, until one is on time, the player has none,
    // or kMaxFetches is reached. Whatever was taken last is uploaded next.
    for (uint32_t i = 0; i < kMaxFetches; ++i) {
        int32_t delay = 0;
        if (player.takeFrame(mBuffers[0].data(), mBuffers[1].data(), mBuffers[2].data(), &delay)) {
            // A mode other than 0 ignores due times: late frames count as on time too, so none is
            // skipped and each update takes at most one.
            mDelay = mPresentationMode != 0 ? 0 : delay;
            mLastFetch = now;
            mFrameFetched = 1;
            taken = true;
            if (mDelay >= 0) break;
            continue;
        }
        // An empty ring alone is not the end. The clock must also have passed the end of the last
        // sample, so the last picture stays for its duration and sound that runs longer is not cut
        // off.
        if (player.getState() == Player::kPlaying && player.isEndOfStream() &&
            now - player.getStartTime() >= player.getLastSampleEnd()) {
            player.stop();
            mStatus = kStopping;
            mLastFetch = kMovieNoTime;
            mDelay = -1;
        } else if (!taken) {
            // A frame taken earlier in this loop is kept for the next upload; only when there was
            // none is the wait given up.
            mLastFetch = kMovieNoTime;
            mDelay = -1;
        }
        break;
    }
    mDelayVideo = mDelay < 0;
}

// --- drawing -----------------------------------------------------------------------------------

void uMovie::draw(cDraw* context) {
    if (!context || !mpTarget) return;
    nDraw::Texture* target = nullptr;
    if (mpTarget->getDTI()->isKindOf(&rTexture::DTI))
        target = static_cast<rTexture*>(mpTarget)->getTexture();
    if (!target) return;
    cDraw& d = *context;
    d.setScenePass(0, false);
    d.pushTag(0, "Movie");
    const JxMatrix44 identity = JxMatrix44::identity();
    const JxRect viewport{0, 0, int32_t(target->getWidth()), int32_t(target->getHeight())};
    d.setCamera(identity, identity, viewport, 100.0f);
    d.setScenePass(1, false);
    d.setRenderTarget(target->getRenderTargetView(0), nullptr, 0);
    static constexpr float kClearColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const bool playing = mpMovie && mStatus == kPlaying;
    if (!playing) {
        // During a pause the target keeps its last picture. While playing, it is left untouched
        // until the first frame has been uploaded.
        if (mClear && mStatus != kPausing && mStatus != kPaused)
            d.clear(0x1F, kClearColour, 1.0f, 0);
    } else if (mFrameReady) {
        d.clear(0x1F, kClearColour, 1.0f, 0);
        movie_shader::drawPlanes(d, mpPlanes[mTriple][0], mpPlanes[mTriple][1],
                                 mpPlanes[mTriple][2]);
    }
    d.popTag();
}
