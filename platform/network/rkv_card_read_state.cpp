/*
 * Switches test reading of the two card readers on and off and hands out their numbers while it is
 * on. It owns neither the card reads nor the I/O object, so whoever attaches them must detach them
 * before they go away.
 */
#include "platform/network/rkv_card_read_state.h"

#include "platform/io/rkv_io.h"
#include "platform/network/rkv_tarvo_player.h"

RkvCardReadState& RkvCardReadState::instance() {
    static RkvCardReadState state;
    return state;
}

// Attaching different reads switches the flag off without resetting the old ones, so a later
// setTestRead(1) starts afresh.
void RkvCardReadState::attach(CardReadRetry* reads, IRkvIO* io) {
    // The I/O object may be gone already (it is released before the client): not touched.
    if (mReads != reads) mTestRead = false;
    mReads = reads;
    mIo = io;
}

void RkvCardReadState::setTestRead(int flag) {
    if (flag && !mTestRead) {
        mTestRead = true;
        if (!mReads) return;
        mReads->reset();
        mReads->setContinuous(1);
        mReads->setContinuousStep(1);  // the next step starts both readers
    } else if (!flag && mTestRead) {
        mTestRead = false;
        if (!mReads) return;
        if (mIo) {
            const int boards = mIo->getBoardCount();
            for (int b = 0; b < boards && b < 2; ++b) mIo->cancelCard(b);
        }
        mReads->reset();
    }
}

const char* RkvCardReadState::getCardNumber(int reader) const {
    if (!mTestRead || !mReads || (reader != 0 && reader != 1)) return nullptr;
    return mReads->cardData(reader);
}
