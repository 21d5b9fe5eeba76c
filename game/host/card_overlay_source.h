// What the card overlay shows, as the platform bridge publishes it each frame: the information
// numbers and values of the card session, the card holders' names and records, the client's
// status, the platform's activity countdown and the host's end state. The bridge implements
// CardOverlaySource; the overlay reads one snapshot per move and per draw.
//
// Game thread.
#pragma once

#include <cstdint>

struct CardOverlayInfo {
    int32_t mConstInformation = 0;
    int32_t mConstInformationOption = 0;
    int32_t mCenterInformation = 0;
    int32_t mCenterInformationOption = 0;  // the error code of centre message 5
    int32_t mClientStatus = 0;             // 0 none, 1-2 the status icons
    int32_t platformActivity = -1;         // countdown in milliseconds, -1 none
    int32_t hostPlayEndState = 0;          // 2 while the match-end panels show
    struct Side {
        int32_t mPlayerInformation = 0;
        int32_t mPlayerAskInformation = 0;
        int32_t mPlayerCursor = 0;
        int32_t mPlayerTime = -1;  // seconds left, -1 none
        int32_t mPlayerWinCount = 0;
        int32_t mPlayerLoseCount = 0;
        int32_t mPlayerPoint = 0;
        int32_t mPlayerPointOld = 0;
        // The holder's Shift-JIS name (null: none); the overlay reads at most 32 bytes of it.
        const char* mPlayerName = nullptr;
    } side[2];
};

class CardOverlaySource {
public:
    virtual ~CardOverlaySource() = default;
    // This frame's values. Name pointers stay valid until the source's next frame.
    virtual CardOverlayInfo cardOverlayInfo() const = 0;
};
