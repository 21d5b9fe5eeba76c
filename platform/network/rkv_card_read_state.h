// The card readers' state as the service mode's I/O test sees it: while test reading is on,
// the network client's per-frame step keeps both readers reading and keeps each card number
// read. One per process; the client attaches its card reads when it starts in service mode.
#pragma once

class CardReadRetry;
class IRkvIO;

class RkvCardReadState {
public:
    static RkvCardReadState& instance();

    // The reads the client's step runs and the I/O object they use; null detaches.
    void attach(CardReadRetry* reads, IRkvIO* io);
    // 1 starts test reading when it is off, 0 stops it (cancelling the readers' requests).
    void setTestRead(int flag);
    bool isTestRead() const { return mTestRead; }
    // The 16 characters last read by reader 0 or 1 while test reading, or null.
    const char* getCardNumber(int reader) const;

private:
    CardReadRetry* mReads = nullptr;
    IRkvIO* mIo = nullptr;
    bool mTestRead = false;
};
