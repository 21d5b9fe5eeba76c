#include "tools/datagen/move_list.h"

#include <cstdint>
#include <string>
#include <vector>

#include "game/logic/fighters/cmd_tables.h"
#include "game/logic/fighters/signature_moves.h"
#include "game/logic/fighters/throws.h"
#include "game/logic/runtime/character_names.h"
#include "game/logic/state/fighter_records.h"
#include "game/logic/state/game_state.h"
#include "tools/datagen/game_fighter_data.h"
#include "tools/datagen/game_fighter_set.h"

namespace datagen {

namespace {

// ---- Motions -----------------------------------------------------------------------------------

// Step types of a definition (the recogniser's numbering).
enum : uint16_t {
    kStepLever = 1,
    kStepCharge = 2,
    kStepMash = 5,
    kStepExactPress = 6,
    kStepRotation = 7,
    kStepNextChange = 10,
    kStepPress = 22,
    kStepPressAndLeave = 27,
};
constexpr uint16_t kExact = 0x8000;

// A lever value (forward 0x4, back 0x8, as the fighter faces) in words.
std::string leverName(uint16_t lever) {
    switch (lever & 0xf) {
        case 0x1: return "up";
        case 0x2: return "down";
        case 0x4: return "forward";
        case 0x8: return "back";
        case 0x5: return "up-forward";
        case 0x9: return "up-back";
        case 0x6: return "down-forward";
        case 0xa: return "down-back";
        default: return "neutral";
    }
}

// The direction a lever step asks for: exact values by name, the any-of forms by the direction
// they hold (any down: down, down-forward or down-back); empty for a release to neutral.
std::string stepDirection(uint16_t p3) {
    if (p3 == kExact) return "neutral";
    if (p3 == 0) return "";
    if (p3 & kExact) return leverName(p3);
    for (const uint16_t bit : {0x2, 0x1, 0x4, 0x8})
        if (p3 & bit) return leverName(bit);
    return "";
}

// Buttons of an exact-press step.
std::string pressName(uint16_t p3) {
    static const char* const kNames[] = {"light punch", "medium punch", "heavy punch", "",
                                         "light kick",  "medium kick",  "heavy kick"};
    std::string out;
    for (int bit = 0; bit < 7; ++bit)
        if (kNames[bit][0] && (p3 & (0x10 << bit))) out += (out.empty() ? "" : " + ") + std::string(kNames[bit]);
    if (p3 & 0xf) out = stepDirection(uint16_t(kExact | (p3 & 0xf))) + (out.empty() ? "" : " + " + out);
    return out;
}

std::string joined(const std::vector<std::string>& parts, const char* between) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : between) + p;
    return out;
}

// The buttons the action code tests once the motion is done: one word for each strength's code
// (punch, kick), empty when the motion alone starts the move.
std::string buttonWord(const uint16_t* def) {
    if ((def[7] & 0xff) == 0x80) return "";
    bool punch = false, kick = false;
    for (int k = 0; k < 4; ++k) {
        const uint16_t code = def[8 + k];
        const uint16_t low = code & 0xf;
        if (low <= 3) punch = true;
        else if (low <= 7) kick = true;
    }
    return punch && kick ? "punch or kick" : punch ? "punch" : kick ? "kick" : "";
}

// A definition's steps in words: the lever motion and its button, or the button sequence.
std::string commandText(const uint16_t* def) {
    std::vector<std::string> parts;
    bool ownButtons = false;  // the steps name their buttons themselves
    bool lastIsPress = false;
    for (int i = kCmdHeaderWords; def[i] != kCmdEndWord && def[i] != 21; i += 4) {
        const uint16_t type = def[i], p2 = def[i + 2], p3 = def[i + 3];
        lastIsPress = false;
        switch (type) {
            case kStepLever:
            case kStepNextChange:
            case kStepPress:
            case kStepPressAndLeave:
                if (std::string d = stepDirection(p3); !d.empty()) parts.push_back(d);
                break;
            case kStepCharge: {
                // p2 + 1 frames held at 60 a second.
                const int tenths = (int(p2) + 1 + 3) / 6;
                parts.push_back("hold " + stepDirection(p3) + " (" + std::to_string(tenths / 10) + "." +
                                std::to_string(tenths % 10) + " s)");
                break;
            }
            case kStepRotation:
                parts.push_back("a full circle of the lever");
                break;
            case kStepMash:
                parts.push_back(std::string("one ") + (p3 == 0x10 ? "punch" : "kick") +
                                " button five times quickly");
                ownButtons = true;
                break;
            case kStepExactPress:
                if (p3) {
                    parts.push_back(pressName(p3));
                    lastIsPress = true;
                }
                break;
            default:
                parts.push_back("(step " + std::to_string(type) + ")");
                break;
        }
    }
    // Two full circles read better as such.
    if (parts.size() == 2 && parts[0] == "a full circle of the lever" && parts[1] == parts[0])
        parts = {"two full circles of the lever"};
    std::string text = joined(parts, ", ");
    const std::string button = ownButtons ? "" : buttonWord(def);
    if (!button.empty()) text += (lastIsPress ? ", then " : " + ") + button;
    return text;
}

// ---- Names ---------------------------------------------------------------------------------------

// What a move's routine makes of its animation, as a word before the pose's name.
std::string routineWord(int chr, int move) {
    switch (special_move_kind(chr, move)) {
        case 'R': return "running";
        case 'H': return "hopping";
        case 'L': return "lunging";
        case 'a': return "leaping";
        case 'm': return "bounding";
        case 'D': return "dashing";
        case 'j': return "homing leap";
        case 'h': return "homing hop";
        case 'S': return "stepping";
        case 's': return "sliding";
        case 'r': case 'J': return "jumping";
        case 'G': return "driving";
        default: return "";
    }
}

// A move as the list shows it: its name and, where the name does not tell, what it does.
struct MoveName {
    std::string name, note;
    bool operator==(const MoveName&) const = default;
};

MoveName poseName(uint16_t pose) {
    switch (pose) {
        case kPoseFireball: return {"shot", "Throws a projectile."};
        case kPoseRising: return {"rising blow", ""};
        case kPoseSpin: return {"spinning blow", ""};
        case kPoseUpper: return {"uppercut", ""};
        case kPoseGrab: return {"grab", "A throw that reaches a step further."};
        case kPoseCharge: return {"shoulder charge", ""};
        case kPoseSlam: return {"slam", ""};
        case kPoseStraight: return {"straight", ""};
        case kPoseKickHigh: return {"high kick", ""};
        case kPoseKickMid: return {"side kick", ""};
        case kPoseSweep: return {"sweep", ""};
        case kPoseJab: return {"jab", ""};
        case kPoseAirPunch: return {"air punch", ""};
        case kPoseAirKick: return {"air kick", ""};
        default: return {"strike", ""};
    }
}

std::string capitalised(std::string s) {
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = char(s[0] - 'a' + 'A');
    return s;
}

// A move whose routine or own animation is the whole of what it does, or the routine's word
// before what its animation shows.
MoveName moveName(int chr, int move, const MoveName& shown) {
    switch (special_move_kind(chr, move)) {
        case 'T': return {"Taunt", "Leaves the opponent open, a bonus to the next blow."};
        case 'W': return {"Power-up", "The next attacks hit harder."};
        default: break;
    }
    if (const char* own = fighterOwnSpecialName(uint32_t(chr), uint32_t(move))) {
        // "Name (what it does)": the name, and the rest as the note.
        const std::string text = own;
        const size_t open = text.find(" (");
        if (open == std::string::npos || text.back() != ')') return {text, ""};
        return {text.substr(0, open), capitalised(text.substr(open + 2, text.size() - open - 3)) + "."};
    }
    const std::string word = routineWord(chr, move);
    return {capitalised(word.empty() ? shown.name : word + " " + shown.name), shown.note};
}

struct Entry {
    std::string name, command, note;
};

// The slot's entry: its command and the move of each strength, one name when they agree, else
// the light one with the others after it.
Entry slotEntry(int chr, const uint16_t* def, int slot, const MoveName& shown) {
    const MoveName light = moveName(chr, cmd_slot_move(chr, slot, 0), shown);
    const MoveName medium = moveName(chr, cmd_slot_move(chr, slot, 1), shown);
    const MoveName heavy = moveName(chr, cmd_slot_move(chr, slot, 2), shown);
    Entry e{light.name, commandText(def), light.note};
    if (medium == light && heavy != light) {
        e.name += " (heavy: " + heavy.name + ")";
    } else if (medium != light || heavy != light) {
        e.name += " (medium: " + medium.name + ", heavy: " + heavy.name + ")";
    }
    return e;
}

void putEntries(std::string& out, const std::string& title, const std::vector<Entry>& entries) {
    if (entries.empty()) return;
    out += "\n### " + title + "\n\n";
    for (const Entry& e : entries)
        out += "- **" + e.name + "**: " + e.command + (e.note.empty() ? "" : ". " + e.note) + "\n";
}

}  // namespace

std::string moveCommandText(const uint16_t* def) {
    return commandText(def);
}

std::string moveListText() {
    GameContextScope context;  // the command lists are built in the game's state
    std::string out =
        "# Move list\n"
        "\n"
        "Every character's super arts, special moves and air special moves, as the game reads\n"
        "their commands. Written by the data generator from the game's command tables\n"
        "(`datagen --move-list docs/moves.md`); a test checks that this file is what it writes.\n"
        "\n"
        "Directions are as the fighter faces: forward is towards the opponent, back away from it.\n"
        "There are three punch buttons and three kick buttons, light, medium and heavy (which\n"
        "cabinet buttons they are is the operator's button setting). In a motion each direction\n"
        "follows the one before within about a sixth of a second; \"+ punch\" is any punch button\n"
        "with the motion's last direction (the stronger the button, the stronger the move),\n"
        "\"+ kick\" any kick button.\n"
        "\n"
        "## Every character\n"
        "\n"
        "- **Throw**: close to the opponent, light punch + light kick together (forward or no\n"
        "  direction throws ahead, back throws behind).\n";
    std::string airThrowers;
    for (int c = 0; c < kCmdChars; ++c)
        if (char_throw_flags[c] & 0x10) airThrowers += (airThrowers.empty() ? "" : ", ") + std::string(characterName(uint32_t(c)));
    if (!airThrowers.empty())
        out += "- **Air throw** (" + airThrowers + "): in the air, high enough and close to the\n"
               "  opponent, light punch + light kick together.\n";

    for (int c = 0; c < kCmdChars; ++c) {
        const uint16_t* const* list = cmd_list(c, false);
        std::vector<Entry> supers, specials, air;
        // The super arts: the art slots (with character 0's third art and character 14's
        // fourth beyond them) whose commands name a move.
        std::vector<int> artSlots;
        for (int s = cmd_class_start[1]; s < cmd_class_end[c][1]; ++s) artSlots.push_back(s);
        if (c == 0) artSlots.push_back(25);
        if (c == 14) artSlots.push_back(39);
        for (const int s : artSlots) {
            if (!cmd_slot_move(c, s, 0) || list[s] == cmd_dummy_def()) continue;
            supers.push_back(slotEntry(c, list[s], s, {"super strike", ""}));
        }
        for (int s = cmd_class_start[3]; s < cmd_class_end[c][3]; ++s) {
            if (!cmd_slot_move(c, s, 0)) continue;
            specials.push_back(slotEntry(c, list[s], s, poseName(fighterSpecialPose(uint32_t(c), uint32_t(s - 28)))));
        }
        for (int s = cmd_class_start[6]; s < cmd_class_end[c][6]; ++s) {
            if (!cmd_slot_move(c, s, 0)) continue;
            air.push_back(slotEntry(c, list[s], s, poseName((s - 46) & 1 ? kPoseAirKick : kPoseAirPunch)));
        }
        out += std::string("\n## ") + characterName(uint32_t(c)) + "\n";
        // Character 0 holds its arts all at once; the others play the one chosen at the select.
        putEntries(out, c == 0 ? "Super arts (all at once)" : "Super arts (one, chosen at the select)", supers);
        putEntries(out, "Special moves", specials);
        putEntries(out, "In the air", air);
    }
    return out;
}

}  // namespace datagen
