/*
 * Reads a text of timed input into a list of events and writes such a list back as text. load
 * fetches the file and hands it to parse, which takes each non-blank line as a frame, a side or
 * the word camera, and one or more items, and adds one event per item. Frames may repeat but not
 * go back, so parsed events stay in frame order. text and after work from that list. The name
 * tables serve both reading and writing, so a name changed there changes both directions.
 */
#include "platform/desktop/input_script.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "os/file/file.h"

namespace {

struct SwitchName {
    const char* name;
    uint32_t bit;
};
// The bits are those of the raw pad word that desktopInputWordOfPad maps to controls, b1 being
// PUSH1. Table order is also the order in which text writes several switches.
constexpr SwitchName kSwitches[] = {
    {"service", 0x0001}, {"start", 0x0008}, {"up", 0x0010},  {"right", 0x0020},
    {"down", 0x0040},    {"left", 0x0080},  {"b7", 0x0100},  {"b3", 0x0200},
    {"b8", 0x0400},      {"b6", 0x0800},    {"b2", 0x1000},  {"b5", 0x2000},
    {"b4", 0x4000},      {"b1", 0x8000},  {"test", kPadTest},
};

bool parseNumber(const std::string& text, int base, uint64_t* out) {
    // strtoull would take a sign and turn "-1" into a huge number, so signs are refused
    // beforehand.
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, base);
    if (errno || *end) return false;
    *out = value;
    return true;
}

struct CameraName {
    const char* name;
    InputEvent::CameraOp op;
    uint32_t values;
};
constexpr CameraName kCameraItems[] = {
    {"orbit", InputEvent::kOrbit, 2}, {"pan", InputEvent::kPan, 2},     {"dolly", InputEvent::kDolly, 1},
    {"reset", InputEvent::kReset, 0}, {"pause", InputEvent::kPause, 0}, {"step", InputEvent::kStep, 0},
    {"overlay", InputEvent::kOverlay, 0},
};

// A finite number of at most 1e6 in size, the whole text.
bool parseFloat(const std::string& text, float* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused along with infinity.
    if (errno || *end || !(value >= -1e6 && value <= 1e6)) return false;
    *out = float(value);
    return true;
}

// A camera item into `event`; false with the reason.
bool parseCameraItem(const std::string& item, InputEvent* event, std::string* reason) {
    const size_t colon = item.find(':');
    const std::string name = item.substr(0, colon);
    for (const CameraName& c : kCameraItems) {
        if (name != c.name) continue;
        event->kind = InputEvent::kCamera;
        event->camera = c.op;
        const std::string args = colon == std::string::npos ? "" : item.substr(colon + 1);
        if (c.values == 0) {
            // Even a bare colon is refused, as in "pause:".
            if (colon != std::string::npos) {
                *reason = "camera item \"" + name + "\" takes no values";
                return false;
            }
            return true;
        }
        const size_t comma = args.find(',');
        const bool two = c.values == 2;
        // The comma must be present exactly when two values are due, so "dolly:1,2" and "pan:1"
        // both fail; "pan:1,2,3" fails in parseFloat, which does not accept "2,3". "orbit:3,-2"
        // gives 3 and -2.
        if (colon == std::string::npos || (two != (comma != std::string::npos)) ||
            !parseFloat(args.substr(0, comma), &event->values[0]) ||
            (two && !parseFloat(args.substr(comma + 1), &event->values[1]))) {
            *reason = "camera item \"" + item + "\" needs " + (two ? "two numbers, \"" : "a number, \"") + name +
                      (two ? ":A,B\"" : ":A\"");
            return false;
        }
        return true;
    }
    *reason = "unknown camera item \"" + item + "\"";
    return false;
}

}  // namespace

uint32_t InputScript::switchBit(const std::string& name) {
    // Names must match in case. A result of 0 marks an unknown name, which parse relies on.
    for (const SwitchName& s : kSwitches)
        if (name == s.name) return s.bit;
    return 0;
}

bool InputScript::parse(const std::string& text, std::string* error) {
    mEvents.clear();
    std::istringstream lines(text);
    std::string line;
    uint32_t number = 0;
    uint64_t lastFrame = 0;
    // Reports the line being read, since number is captured by reference, and drops the events so
    // that a failed parse leaves an empty script.
    auto fail = [&](const std::string& reason) {
        *error = "line " + std::to_string(number) + ": " + reason;
        mEvents.clear();
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        // A line that is only a comment becomes empty and is skipped below, though still counted
        // for messages.
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::string frameText, sideText, item;
        if (!(words >> frameText)) continue;
        uint64_t frame = 0, side = 0;
        if (!parseNumber(frameText, 10, &frame) || frame == 0)
            return fail("\"" + frameText + "\" is not a frame number (1 or more)");
        // An equal frame is allowed, which lets both sides act at once on separate lines.
        if (frame < lastFrame) return fail("frame " + frameText + " comes before an earlier line's");
        lastFrame = frame;
        if (!(words >> sideText)) return fail("the side must be 1 or 2");
        const bool camera = sideText == "camera";
        if (!camera && (!parseNumber(sideText, 10, &side) || side < 1 || side > 2))
            return fail("the side must be 1 or 2");
        bool any = false;
        while (words >> item) {
            any = true;
            InputEvent event;
            event.frame = frame;
            // Sides are stored from 0, so text adds the value to '1'. For camera events the 0 is
            // only a filler.
            event.side = camera ? 0 : uint8_t(side - 1);
            std::string reason;
            if (camera) {
                if (!parseCameraItem(item, &event, &reason)) return fail(reason);
            } else if (item == "coin") {
                event.kind = InputEvent::kCoin;
            } else if (item == "service") {
                event.kind = InputEvent::kService;
            } else if (item[0] == '=') {
                uint64_t word = 0;
                if (!parseNumber(item.substr(1), 16, &word) || word > 0xFFFF)
                    return fail("\"" + item + "\" is not a 16-bit hexadecimal word");
                event.kind = InputEvent::kSetWord;
                event.bits = uint32_t(word);
            } else if (item[0] == '+' || item[0] == '-') {
                event.bits = switchBit(item.substr(1));
                if (!event.bits) return fail("unknown switch \"" + item.substr(1) + "\"");
                event.kind = item[0] == '+' ? InputEvent::kPress : InputEvent::kRelease;
            } else {
                return fail("unknown item \"" + item + "\"");
            }
            mEvents.push_back(event);
        }
        if (!any) return fail("no item after the side");
    }
    return true;
}

InputScript InputScript::after(uint64_t frame) const {
    InputScript rest;
    for (const InputEvent& e : mEvents) {
        // Keeps what lies strictly later, so the subtraction cannot go below 1: after(100) turns
        // frame 130 into 30. A switch pressed earlier is not carried over as held.
        if (e.frame <= frame) continue;
        rest.mEvents.push_back(e);
        rest.mEvents.back().frame -= frame;
    }
    return rest;
}

std::string InputScript::text() const {
    std::string out;
    for (const InputEvent& e : mEvents) {
        if (e.kind == InputEvent::kCamera) {
            out += std::to_string(e.frame) + " camera ";
            for (const CameraName& c : kCameraItems) {
                if (c.op != e.camera) continue;
                out += c.name;
                char values[64] = "";
                if (c.values == 1) std::snprintf(values, sizeof values, ":%.9g", double(e.values[0]));
                // Nine significant digits are enough to read the same float back.
                if (c.values == 2)
                    std::snprintf(values, sizeof values, ":%.9g,%.9g", double(e.values[0]), double(e.values[1]));
                out += values;
            }
            out += '\n';
            continue;
        }
        out += std::to_string(e.frame) + ' ' + char('1' + e.side) + ' ';
        switch (e.kind) {
        case InputEvent::kCamera: break;
        case InputEvent::kCoin: out += "coin"; break;
        case InputEvent::kService: out += "service"; break;
        case InputEvent::kSetWord: {
            char word[8];
            std::snprintf(word, sizeof word, "=%04X", unsigned(e.bits & 0xFFFF));
            out += word;
            break;
        }
        case InputEvent::kPress:
        case InputEvent::kRelease:
            // One item per switch: an event may carry several bits only when built by hand.
            for (const SwitchName& s : kSwitches)
                if (e.bits & s.bit) {
                    // The line ends in a space only before its first item, so later ones get a
                    // separator: a press of 0x8010 becomes "+up +b1", which parse reads as two
                    // events.
                    if (out.back() != ' ') out += ' ';
                    out += (e.kind == InputEvent::kPress ? '+' : '-');
                    out += s.name;
                }
            break;
        }
        out += '\n';
    }
    return out;
}

bool InputScript::load(const char* path, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!os::readWholeFile(path, kMaxFileBytes, &bytes)) {
        // Fetched at once, before a later system call can replace it.
        const uint32_t reason = os::getLastError();
        *error = "cannot read input script \"" + std::string(path) + "\"";
        if (reason == os::kErrorNotEnoughMemory)
            *error += ": larger than " + std::to_string(kMaxFileBytes >> 20) + " MB";
        else if (reason == os::kErrorFileNotFound || reason == os::kErrorPathNotFound)
            *error += ": no such file";
        return false;
    }
    std::string reason;
    // Puts the file's name before parse's own message, which starts with the line number. A parse
    // failure empties the script, while an unreadable file leaves the earlier events in place.
    if (!parse(std::string(bytes.begin(), bytes.end()), &reason)) {
        *error = "input script \"" + std::string(path) + "\": " + reason;
        return false;
    }
    return true;
}
