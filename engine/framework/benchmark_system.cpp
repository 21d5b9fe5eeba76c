/*
 * Runs timed benchmarks of areas: it switches to an area, waits for its start, holds the game
 * paused for a warm-up and then averages the frame rate until a time limit. update() does the work
 * of one state per call, and mBenchmarkState links the steps. Runs are requested from the menu
 * through select() or by a harness kit, whose commands are served when the command line carries
 * the automation switch. A run changes the main system's pause and timing; restoreMainSystem()
 * puts them back after a run, after a failed jump and on destruction.
 */
#include "engine/framework/benchmark_system.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/fatal_error.h"
#include "engine/core/property_list.h"
#include "engine/framework/app.h"
#include "engine/framework/area_system.h"
#include "engine/framework/main_system.h"
#include "os/system/command_line.h"

JX_DEFINE_CLASS(sBenchmark, cSystem, 0);
JX_DEFINE_CLASS(sBenchmark::BenchmarkInfo, JxObject, 0);

// Set at the end of the constructor and cleared by the destructor, but only if it still points to
// the object being destroyed.
std::atomic<sBenchmark*> sBenchmark::sInstance{nullptr};
std::atomic<sBenchmarkKit*> sBenchmark::sKit{nullptr};

namespace {

constexpr uint16_t kReadOnlyNoSave = 3;
constexpr uint16_t kMenuAttributes = 6;
// Settings sections offered to the harness: GRAPHICS and DISPLAY to list and set; CPU too
// when the current values are reported.
constexpr uint16_t kListedSections = 0x0a;
constexpr uint16_t kReportedSections = 0x4a;
constexpr const char* kJumpFailedText = "Benchmark jump failed.";

// The record or one of its ancestors carries the name of the cArea record.
bool isAreaClass(const JxDTI* record) {
    for (const JxDTI* r = record; r; r = r->getParent())
        if (r->getName() && std::strcmp(r->getName(), cArea::DTI.getName()) == 0) return true;
    return false;
}

void addMarker(JxPropertyList* list, const char* name, uint16_t type, uint16_t attributes) {
    if (JxProperty* marker = list->addMarker(name, type)) marker->mAttr = attributes;
}

// The callback travels in the getter field of an event property, and the argument comes back to it
// when the entry is fired.
void addSelectEvent(JxPropertyList* list, void* owner, const char* name, JxPropertyEventFn callback,
                    uint32_t argument) {
    JxProperty record;
    record.initVariable(owner, kJxPropEvent32, name, nullptr, kJxPropAttrNoSave, argument);
    record.mGetter = jxPropertyFn(callback);
    list->addProperty(record);
}

// The choice of a choice item whose value is the item's current value, or null.
const sApp::Choice* currentChoice(const sApp::Item& item) {
    const int32_t value = item.getInteger();
    for (uint32_t i = 0, n = item.getChoiceCount(); i < n; ++i)
        if (item.getChoice(i).value == value) return &item.getChoice(i);
    return nullptr;
}

}  // namespace

// --- benchmark entries ----------------------------------------------------------------------------

void sBenchmark::BenchmarkInfo::registerProperties(JxPropertyList* list) {
    list->addCString(this, "mName", mName, sizeof(mName), kReadOnlyNoSave);
    list->addVariable(this, "mMeasureFrame", kJxPropU32, &mMeasureFrame, 0);
    list->addVariable(this, "mAvgFPS", kJxPropF32, &mAvgFPS, 0);
    list->addVariable(this, "mPrevAvgFPS", kJxPropF32, &mPrevAvgFPS, 0);
}

// --- construction ------------------------------------------------------------------------------------

sBenchmark::sBenchmark() {
    // Takes the text after the switch up to the next quote, or to the end of the line if there is
    // none. Blanks and quotes in front are skipped, so a switch followed by "abc" in quotes gives
    // abc.
    if (const char* line = os::getCommandLine()) {
        if (const char* at = std::strstr(line, kAutomationSwitch)) {
            const char* text = at + std::strlen(kAutomationSwitch);
            while (*text == ' ' || *text == '\t' || *text == '"') ++text;
            const char* end = std::strchr(text, '"');
            startAutomation(std::string(text, end ? end - text : std::strlen(text)).c_str());
        }
    }
    // This comes after startAutomation, which decides whether automation is on. With it on, the
    // first update serves the harness instead of idling.
    storeState(isAutomationEnabled() ? kStateServe : kStateIdle);
    sInstance.store(this, std::memory_order_release);
    // Installed after the instance is published, so the filter finds the system as soon as it can
    // be called.
    sMain::setQuitFilter(&sBenchmark::quitFilter);
}

sBenchmark::~sBenchmark() {
    restoreMainSystem();
    sBenchmark* self = this;
    // Only the registered instance removes the filter, so destroying another one leaves the active
    // system's filter in place.
    if (sInstance.compare_exchange_strong(self, nullptr)) sMain::setQuitFilter(nullptr);
}

namespace {
std::atomic<bool> gAutomationReportedByApp{false};
}

void sBenchmark::noteAutomationReported() { gAutomationReportedByApp.store(true); }

void sBenchmark::reportAutomationUnavailable() {
    // Keeps the message from appearing twice when noteAutomationReported() was called before.
    if (!gAutomationReportedByApp.load()) std::fprintf(stderr, "%s\n", kUnavailableMessage);
}

void sBenchmark::startAutomation(const char* text) {
    mpKit = getKit();
    if (!mpKit) {
        // No kit and no plugin in this program: say so and run without automation.
        reportAutomationUnavailable();
        return;
    }
    // The kit gets the text from the command line. If it refuses, that text is reported as the
    // fatal error.
    if (!mpKit->init(text)) fatalError(nullptr, "%s", text);
    setAutomationEnabled(true);
}

bool sBenchmark::quitFilter() {
    sBenchmark* system = getInstance();
    // Without a system there is nothing to protect, so quitting is allowed.
    return !system || system->allowQuit();
}

// Under automation a request to quit is refused and taken as a sign that the program is free for
// the next command.
bool sBenchmark::allowQuit() {
    if (!isAutomationEnabled()) return true;
    uint32_t idle = kStateIdle;
    // Only an idle system goes back to serving; a run in progress keeps its state. The state is a
    // plain integer whose address registerProperties hands out, so atomic access goes through
    // atomic_ref.
    std::atomic_ref<uint32_t>(mBenchmarkState).compare_exchange_strong(idle, kStateServe);
    return false;
}

// Returns false once the table is full. A null name is stored as an empty one, and a name too long
// for the buffer is cut. Equal names are accepted, but a harness asking by name gets the first.
bool sBenchmark::addBenchmark(JxDTI* area, const char* name, uint32_t measureFrames) {
    if (mBenchmarkNum >= kMaxBenchmarks) return false;
    BenchmarkInfo& entry = mBenchmarks[mBenchmarkNum];
    entry.mpArea = area;
    std::snprintf(entry.mName, sizeof(entry.mName), "%s", name ? name : "");
    entry.mMeasureFrame = measureFrames;
    entry.mAvgFPS = 0.0f;
    entry.mPrevAvgFPS = 0.0f;
    ++mBenchmarkNum;
    return true;
}

// A negative number means all benchmarks from the first on. The index is not checked here: runJump
// does that in the next update and reports a failure if it is out of range.
void sBenchmark::select(int32_t n) {
    storeState(kStateJump);
    if (n < 0) {
        mBenchmarkIndex = 0;
        mBenchmarkAll = true;
    } else {
        mBenchmarkIndex = static_cast<uint32_t>(n);
        mBenchmarkAll = false;
    }
}

// --- areas ------------------------------------------------------------------------------------------

bool sBenchmark::jumpToArea(BenchmarkInfo& benchmark) {
    sArea* areas = sArea::getInstance();
    if (!areas || !isAreaClass(benchmark.mpArea)) return false;
    areas->setNextArea(benchmark.mpArea);
    return true;
}

bool sBenchmark::isAreaStarted(BenchmarkInfo& benchmark) {
    sArea* areas = sArea::getInstance();
    if (!areas || !isAreaClass(benchmark.mpArea)) return false;
    // The switch has not run yet: what stands on the stack is not the benchmark's area.
    if (areas->getNextArea()) return false;
    for (uint32_t slot = 0; slot < sArea::kStackSize; ++slot) {
        // The lowest slot holding the class or a derived one decides. Areas standing above it are
        // not looked at.
        cArea* area = areas->getArea(slot);
        if (area && area->getDTI()->isKindOf(benchmark.mpArea)) return area->mInit;
    }
    return false;
}

// --- the frame ----------------------------------------------------------------------------------------

void sBenchmark::update() {
    sMain* main = sMain::getInstance();
    switch (loadState()) {
    case kStateServe:
        serveCommands();
        break;
    case kStateJump:
        runJump();
        break;
    case kStateWait:
        // Until the area has started, the state stays as it is and the question is asked again on
        // the next call.
        if (main && isAreaStarted(mBenchmarks[mBenchmarkIndex])) {
            storeState(kStateWarmUp);
            // A new selection in the middle of a run comes here with the old values still saved.
            // Saving again would store the measuring settings, and those would then be restored as
            // if they were the original ones.
            if (!mTimingSaved) {
                mSavedFrameWait = main->mFrameWait;
                mSavedMaxFps = main->mMaxFps;
                mTimingSaved = true;
            }
            mFrameCount = 0;
            // Frame wait is off and the cap is raised to kMeasureMaxFps for the measurement;
            // mFrameCount starts again to count the warm-up.
            main->resetFrameTiming(false);
            main->mMaxFps = kMeasureMaxFps;
        }
        break;
    case kStateWarmUp:
        if (!main) break;
        main->mPause = true;
        mPauseSet = true;
        // The count is raised before the comparison, so the pause is lifted on call kWarmUpFrames
        // + 1.
        if (++mFrameCount > kWarmUpFrames) {
            mFrameCount = 0;
            main->mPause = false;
            mPauseSet = false;
            if (sBenchmarkKit* k = kit()) k->startBenchmark();
            storeState(kStateMeasure);
        }
        break;
    case kStateMeasure: {
        if (!main) break;
        BenchmarkInfo& benchmark = mBenchmarks[mBenchmarkIndex];
        // The kit gets the time before this frame is added, so the first measured frame is
        // reported at 0.
        if (sBenchmarkKit* k = kit()) k->displayFrame(static_cast<double>(mFrameTime));
        mFrameTime += main->mDeltaTime;
        ++mFrameCount;
        const float fps = main->mFps;
        // This works out as fps * frames / summed time. With fps at 60, 100 frames and a sum of
        // 200 it is 1000 / (16.67 * 200 / 100), about 30. The test for positive values avoids
        // dividing by zero, and 0 stands for no result yet.
        benchmark.mAvgFPS = (fps > 0.0f && mFrameTime > 0.0f)
                                ? 1000.0f / ((1000.0f / fps) * mFrameTime / mFrameCount)
                                : 0.0f;
        // The limit is compared with the summed delta time, not with the number of calls. The
        // report follows in the next update.
        if (mFrameTime >= static_cast<float>(mMaxFrameTime)) storeState(kStateReport);
        break;
    }
    case kStateReport:
        finishRun();
        break;
    default:
        break;
    }
}

void sBenchmark::runJump() {
    // The index test also covers an empty table, where index 0 is already out of range, and must
    // come before the entry is touched.
    if (mBenchmarkIndex < mBenchmarkNum && jumpToArea(mBenchmarks[mBenchmarkIndex])) {
        BenchmarkInfo& benchmark = mBenchmarks[mBenchmarkIndex];
        storeState(kStateWait);
        mFrameTime = 0.0f;
        mMaxFrameTime = benchmark.mMeasureFrame;
        mFrameCount = 0;
        // Keeps the last result for comparison before the new measurement overwrites mAvgFPS.
        benchmark.mPrevAvgFPS = benchmark.mAvgFPS;
        return;
    }
    // The failure goes to the kit if there is one; without it the system just returns to idle.
    if (sBenchmarkKit* k = kit()) {
        sBenchmarkKit::Message message;
        message.error = sBenchmarkKit::kErrorBenchmarkJumpFailed;
        message.text = kJumpFailedText;
        k->sendSignal(sBenchmarkKit::kSignalError, message);
    }
    storeState(kStateIdle);
    restoreMainSystem();  // a run cut short by a new selection
}

void sBenchmark::finishRun() {
    BenchmarkInfo& benchmark = mBenchmarks[mBenchmarkIndex];
    if (sBenchmarkKit* k = kit()) {
        sBenchmarkKit::Value result;
        result.real = static_cast<double>(benchmark.mAvgFPS);
        // The result is handed over before endBenchmark closes the run that startBenchmark opened.
        k->addResultValue("AvgFPS", sBenchmarkKit::kTypeFloat, result);
        k->endBenchmark();
    }
    if (isAutomationEnabled()) {
        // Under automation the harness decides what comes next, so control returns to it.
        storeState(kStateServe);
    } else if (mBenchmarkAll && mBenchmarkIndex + 1 < mBenchmarkNum) {
        // With three benchmarks the index goes from 0 to 1 to 2. At 2 the test 3 < 3 fails and the
        // series ends.
        ++mBenchmarkIndex;
        storeState(kStateJump);
    } else {
        storeState(kStateIdle);
    }
    // Runs between the benchmarks of a series too, so the next one saves the main system's timing
    // afresh.
    restoreMainSystem();
}

// The two flags tell what a run really changed, so calling this with nothing to undo has no
// effect. They are cleared even without a main system.
void sBenchmark::restoreMainSystem() {
    sMain* main = sMain::getInstance();
    if (mPauseSet && main) main->mPause = false;
    mPauseSet = false;
    if (mTimingSaved && main) {
        main->resetFrameTiming(mSavedFrameWait);
        main->mMaxFps = mSavedMaxFps;
    }
    mTimingSaved = false;
}

// --- the harness ------------------------------------------------------------------------------------------

void sBenchmark::serveCommands() {
    // Keeps taking commands within one frame until one of them hands control back: exit, run or
    // run benchmark. The others are answered on the spot.
    for (;;) {
        sBenchmarkKit::CommandRecord command;
        sBenchmarkKit* k = kit();
        // A missing kit counts as an exit command, so the cases below that use k have a valid
        // pointer.
        const uint32_t code = k ? k->nextCommand(&command) : sBenchmarkKit::kCommandExit;
        switch (code) {
        case sBenchmarkKit::kCommandExit:
            // Automation must be off before quit is called, because allowQuit refuses while it is
            // on.
            setAutomationEnabled(false);
            storeState(kStateIdle);
            if (sMain* main = sMain::getInstance()) main->quit();
            return;
        case sBenchmarkKit::kCommandRun:
            // The program runs freely from here. A later request to quit brings it back to serving
            // through allowQuit.
            storeState(kStateIdle);
            return;
        case sBenchmarkKit::kCommandGetAllOptions:
            listOptions(k);
            break;
        case sBenchmarkKit::kCommandGetCurrentOptions:
            reportOptions(k);
            break;
        case sBenchmarkKit::kCommandSetOptions:
            setOptions(k);
            break;
        case sBenchmarkKit::kCommandGetBenchmarks:
            for (uint32_t i = 0; i < mBenchmarkNum; ++i) k->addBenchmark(mBenchmarks[i].mName);
            break;
        case sBenchmarkKit::kCommandRunBenchmark: {
            uint32_t index = 0;
            // Names must match exactly. With no name or an unknown one the index runs to the end,
            // and the branch below selects all benchmarks from the first.
            while (index < mBenchmarkNum &&
                   !(command.benchmarkName &&
                     std::strcmp(mBenchmarks[index].mName, command.benchmarkName) == 0))
                ++index;
            if (index < mBenchmarkNum) {
                mBenchmarkIndex = index;
                mBenchmarkAll = false;
            } else {
                mBenchmarkIndex = 0;
                mBenchmarkAll = true;
            }
            storeState(kStateJump);
            return;
        }
        default:
            break;  // unknown commands are ignored
        }
    }
}

void sBenchmark::listOptions(sBenchmarkKit* k) {
    sApp* app = sApp::getInstance();
    if (!app) return;
    for (uint32_t i = 0, n = app->getItemCount(); i < n; ++i) {
        const sApp::Item* item = app->getItem(i);
        // One shared bit is enough, so an item that belongs to several sections is listed once.
        if (!item || !(item->mSections & kListedSections)) continue;
        sBenchmarkKit::Option option;
        option.name = item->getName();
        switch (item->mKind) {
        case sApp::Item::kChoice:
            option.type = sBenchmarkKit::kTypeEnum;
            // A choice item is sent as one option per choice, under the same item name and with
            // the choice in the value text. An item without choices sends nothing.
            for (uint32_t c = 0, count = item->getChoiceCount(); c < count; ++c) {
                option.value.text = item->getChoice(c).name;
                k->addOption(option);
            }
            break;
        case sApp::Item::kRealRange:
            option.type = sBenchmarkKit::kTypeFloat;
            option.minimum = static_cast<double>(item->mMinimumF);
            option.maximum = static_cast<double>(item->mMaximumF);
            option.steps = 0;
            k->addOption(option);
            break;
        case sApp::Item::kIntRange:
            option.type = sBenchmarkKit::kTypeInt;
            option.minimum = item->mMinimumI;
            option.maximum = item->mMaximumI;
            option.steps = 0;
            k->addOption(option);
            break;
        case sApp::Item::kSwitch:
            option.type = sBenchmarkKit::kTypeBool;
            k->addOption(option);
            break;
        default:
            break;  // flag sets are not offered
        }
    }
}

void sBenchmark::reportOptions(sBenchmarkKit* k) {
    sApp* app = sApp::getInstance();
    if (!app) return;
    for (uint32_t i = 0, n = app->getItemCount(); i < n; ++i) {
        const sApp::Item* item = app->getItem(i);
        if (!item || !(item->mSections & kReportedSections)) continue;
        sBenchmarkKit::Value value;
        switch (item->mKind) {
        case sApp::Item::kChoice:
            // An item whose value matches no choice is skipped, since there is no name to send.
            if (const sApp::Choice* choice = currentChoice(*item)) {
                value.text = choice->name;
                k->addOptionValue(item->getName(), sBenchmarkKit::kTypeEnum, value);
            }
            break;
        case sApp::Item::kRealRange:
            value.real = static_cast<double>(item->getFloat());
            k->addOptionValue(item->getName(), sBenchmarkKit::kTypeFloat, value);
            break;
        case sApp::Item::kIntRange:
            value.integer = item->getInteger();
            k->addOptionValue(item->getName(), sBenchmarkKit::kTypeInt, value);
            break;
        case sApp::Item::kSwitch:
            value.boolean = item->getBool();
            k->addOptionValue(item->getName(), sBenchmarkKit::kTypeBool, value);
            break;
        default:
            break;
        }
    }
}

void sBenchmark::setOptions(sBenchmarkKit* k) {
    sApp* app = sApp::getInstance();
    // Options are taken until the kit has no more, even without an application object, so none are
    // left for a later command.
    while (const sBenchmarkKit::Option* option = k->nextOption()) {
        if (!app || !option->name) continue;
        sApp::Item* item = nullptr;
        // Ends at the first item with the name. Unlike the two lists above, it looks through all
        // sections.
        for (uint32_t i = 0, n = app->getItemCount(); i < n && !item; ++i) {
            sApp::Item* candidate = app->getItem(i);
            if (candidate && candidate->getName() &&
                std::strcmp(candidate->getName(), option->name) == 0)
                item = candidate;
        }
        if (!item) continue;
        switch (item->mKind) {
        case sApp::Item::kChoice:
            // An option whose type does not fit the item is ignored, and so is an unknown choice
            // name below; the item then keeps its value.
            if (option->type != sBenchmarkKit::kTypeEnum || !option->value.text) break;
            for (uint32_t c = 0, count = item->getChoiceCount(); c < count; ++c) {
                if (std::strcmp(item->getChoice(c).name, option->value.text) == 0) {
                    item->setInteger(item->getChoice(c).value);
                    // Leaves only the loop over the choices; the break after it ends the case.
                    break;
                }
            }
            break;
        case sApp::Item::kRealRange:
            if (option->type == sBenchmarkKit::kTypeFloat)
                item->setFloat(static_cast<float>(option->value.real));
            break;
        case sApp::Item::kIntRange:
            if (option->type == sBenchmarkKit::kTypeInt) item->setInteger(option->value.integer);
            break;
        case sApp::Item::kSwitch:
            if (option->type == sBenchmarkKit::kTypeBool) item->setBool(option->value.boolean);
            break;
        default:
            break;
        }
    }
}

// --- properties and menu ------------------------------------------------------------------------------------

JxObject* sBenchmark::getBenchmarkProperty(void* owner, uint32_t index) {
    return static_cast<sBenchmark*>(owner)->getBenchmark(index);
}

uint32_t sBenchmark::getBenchmarkCount(void* owner) {
    return static_cast<sBenchmark*>(owner)->mBenchmarkNum;
}

void sBenchmark::registerProperties(JxPropertyList* list) {
    list->addMarker("Benchmark Mode", kJxPropGroup);
    list->addVariable(this, "mBenchmarkNum", kJxPropU32, &mBenchmarkNum, kReadOnlyNoSave);
    list->addVariable(this, "mBenchmarkIndex", kJxPropU32, &mBenchmarkIndex, kReadOnlyNoSave);
    list->addVariable(this, "mBenchmarkAll", kJxPropBool, &mBenchmarkAll, kReadOnlyNoSave);
    list->addVariable(this, "mOAEnable", kJxPropBool, &mOAEnable, kReadOnlyNoSave);
    list->addMarker("", kJxPropGroupEnd);
    list->addMarker("Benchmark Status", kJxPropGroup);
    list->addVariable(this, "mBenchmarkState", kJxPropU32, &mBenchmarkState, kReadOnlyNoSave);
    list->addVariable(this, "mFrameTime", kJxPropF32, &mFrameTime, kReadOnlyNoSave);
    list->addVariable(this, "mMaxFrameTime", kJxPropU32, &mMaxFrameTime, kReadOnlyNoSave);
    list->addVariable(this, "mFrameCount", kJxPropU32, &mFrameCount, kReadOnlyNoSave);
    list->addMarker("", kJxPropGroupEnd);
    list->addMarker("Benchmark Info", kJxPropGroup);
    // The entries are read through callbacks, and the count is asked for separately, so benchmarks
    // added after registration are included. There is no setter.
    list->addArrayAccessor(this, "BenchmarkInfo", kJxPropClass, &getBenchmarkProperty, nullptr,
                           &getBenchmarkCount, nullptr, 0);
    list->addMarker("", kJxPropGroupEnd);
}

void sBenchmark::onSelect(void* owner, uintptr_t argument) {
    // The argument is narrowed to 32 bits and then read as signed, so 0xffffffff from the "All"
    // entry becomes -1, which select() takes as all benchmarks.
    static_cast<sBenchmark*>(owner)->select(static_cast<int32_t>(static_cast<uint32_t>(argument)));
}

void sBenchmark::addMenuItems(JxPropertyList* list) {
    // Without benchmarks no page is opened, so the menu shows no empty one.
    if (!mBenchmarkNum) return;
    addMarker(list, "Benchmark", kJxPropPageBegin, kMenuAttributes);
    addSelectEvent(list, this, "All", &onSelect, 0xffffffffu);
    list->addMarker("", kJxPropGroup);
    // The loop index is the event's argument, so it must match the table position that select()
    // expects. Benchmarks added later appear only when the menu is built again.
    for (uint32_t i = 0; i < mBenchmarkNum; ++i)
        addSelectEvent(list, this, mBenchmarks[i].mName, &onSelect, i);
    list->addMarker("", kJxPropPageEnd);
}
