#include "platform/network/rkv_tarvo_command.h"

#include <new>

#include "platform/cardservice/ktr_info.h"
#include "platform/network/rkv_tarvo.h"
#include "platform/network/tarvo_api.h"

RkvTarvoCommand::~RkvTarvoCommand() { operator delete(mRequestText); }

void RkvTarvoCommand::onInput(uint32_t) {}
void RkvTarvoCommand::onTick() {}
void RkvTarvoCommand::cancel() { mState = kRkvCmdCancelled; }
int RkvTarvoCommand::getAnswer() { return 0; }

void RkvTarvoCommand::setup(int side, RkvTarvoPlayer* player, KTR::Info::CInfo* info,
                            RkvTarvo* client) {
    mSide = side;
    mPlayer = player;
    mInfo = info;
    mClient = client;
    mStartTime = client ? client->getTime() : 0;
    mElapsed = 0;
}

void RkvTarvoCommand::step() {
    if (mClient) mElapsed = mClient->getTime() - mStartTime;
    // A command that ended (or was cancelled) before it started is not started any more.
    if (mStarted == 0 && mState == kRkvCmdRunning && start() == 1) mStarted = 1;
}

int RkvTarvoCommand::deliver(RkvTarvoMessage* message) {
    return mStarted != 0 ? onMessage(message) : 0;
}

bool RkvTarvoCommand::checkNetwork(bool allowUnfinished) {
    const int status = mClient ? mClient->getClientStatusCode() : 2;
    if (status == 1 || status == 4 || (allowUnfinished && status == 0)) return false;
    mState = kRkvCmdCancelled;
    return true;
}

int RkvTarvoCommand::sent(int result) {
    if (result == 1) return 1;
    // -1: no client, or its pipe is not connected; nothing can be queued until it reconnects.
    const uint32_t limit = mClient ? mClient->timeouts().requestMs : 0;
    if (result == -1 || tarvoClient() == nullptr || mElapsed >= limit) {
        mState = kRkvCmdCancelled;
        return 1;
    }
    return result;
}

void RkvTarvoCommand::setRequestText(char* text) {
    operator delete(mRequestText);
    mRequestText = text;
}

const char* RkvTarvoCommand::cardId() const {
    return mInfo && mInfo->GetId()[0] != 0 ? mInfo->GetId() : nullptr;
}

// ---- Slot

bool RkvTarvoCommandManager::step(CommandList& list) {
    if (mCurrent == nullptr) return true;
    mCurrent->step();
    if (mCurrent->getState() == kRkvCmdRunning) return false;
    RkvTarvoCommand* next =
        list.next(mCurrent->getType(), mCurrent->getState() == kRkvCmdCancelled, mCurrent);
    if (next != mCurrent) {
        delete mCurrent;
        mCurrent = next;
        if (next) list.setup(next);
    }
    return mCurrent == nullptr;
}

void RkvTarvoCommandManager::set(RkvTarvoCommand* command, CommandList* list) {
    if (command != mCurrent) delete mCurrent;
    mCurrent = command;
    if (command && list) list->setup(command);
}

int RkvTarvoCommandManager::deliver(RkvTarvoMessage* message) {
    return mCurrent ? mCurrent->deliver(message) : 0;
}

int RkvTarvoCommandManager::input(uint32_t bits) {
    if (mCurrent) mCurrent->onInput(bits);
    return 0;
}

int RkvTarvoCommandManager::tick() {
    if (mCurrent) mCurrent->onTick();
    return 0;
}

int RkvTarvoCommandManager::cancel() {
    if (mCurrent) mCurrent->cancel();
    return 0;
}

int RkvTarvoCommandManager::answer() { return mCurrent ? mCurrent->getAnswer() : 0; }

void RkvTarvoCommandManager::clear() {
    delete mCurrent;
    mCurrent = nullptr;
}

int RkvTarvoCommandManager::currentType() const { return mCurrent ? mCurrent->getType() : 0; }
