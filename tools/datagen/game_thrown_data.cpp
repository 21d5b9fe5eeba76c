// The thrown objects' data: data record 11's file (animation columns, movement rows, box sets,
// the shot's attack and boxes) and the pictures of the shared bank that its frames show: a
// glowing ball of two pulses in the thrower's colours and the sparks it ends in.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "game/logic/effects/thrown_data.h"
#include "tools/datagen/game_logic_data.h"
#include "tools/datagen/game_script_data.h"

namespace datagen {

namespace {

constexpr uint32_t kEdge = 32;

// A ball of radius r: bright (palette index 63) at the heart, fading to the rim but staying in
// the bright half of the colour row, so that the whole ball shows.
BankPicture thrownBall(double r) {
    BankPicture p{3, kEdge, kEdge, std::vector<uint8_t>(kEdge * kEdge, 0)};
    for (uint32_t y = 0; y < kEdge; ++y)
        for (uint32_t x = 0; x < kEdge; ++x) {
            const double d = std::hypot(x - 15.5, y - 15.5) / r;
            if (d <= 1.0) p.pixels[y * kEdge + x] = uint8_t(63 - std::lround(d * d * 24.0));
        }
    return p;
}

// A spark of `rays` rays of length `len` around a small core.
BankPicture thrownSpark(double len, uint32_t rays) {
    BankPicture p{3, kEdge, kEdge, std::vector<uint8_t>(kEdge * kEdge, 0)};
    for (uint32_t y = 0; y < kEdge; ++y)
        for (uint32_t x = 0; x < kEdge; ++x) {
            const double dx = x - 15.5, dy = y - 15.5;
            const double d = std::hypot(dx, dy);
            const double a = std::atan2(dy, dx) * rays / 2.0;
            const double ray = std::abs(std::cos(a));  // 1 on a ray, 0 between them
            const double reach = 3.0 + (len - 3.0) * std::pow(ray, 6.0);
            if (d <= reach)
                p.pixels[y * kEdge + x] = uint8_t(std::max(20L, 63 - std::lround(d * 3.0)));
        }
    return p;
}

template <typename T>
void thrownAppend(std::vector<uint8_t>& out, const T& data) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&data);
    out.insert(out.end(), p, p + sizeof data);
}

AnimFrameSpec thrownFrame(uint16_t sprite, uint8_t wait, uint16_t box_set, int16_t attack) {
    AnimFrameSpec f;
    f.sprite = sprite;
    f.wait = wait;
    f.box_set = box_set;
    f.attack = attack;
    return f;
}

// Flying: the ball pulses; the first frame starts the attack, the loop keeps it.
AnimScript thrownFlyColumn(uint32_t look) {
    AnimScript s;
    s.entries.push_back(animFrame(thrownFrame(thrown_data::sprite(look, 0), 1, 1, -1)));
    s.entries.push_back(animFrame(thrownFrame(thrown_data::sprite(look, 1), 3, 1, 1)));
    s.entries.push_back(animFrame(thrownFrame(thrown_data::sprite(look, 0), 3, 1, 1)));
    s.entries.push_back(animCommand(2, 0, 0, 3));  // back to the second frame
    return s;
}

// Ending, struck or landing: the spark grows (or shrinks) without boxes, then the end.
AnimScript thrownSparkColumn(uint32_t look, uint32_t kind) {
    AnimScript s;
    static const uint8_t kOrder[5][3] = {{0, 0, 0}, {2, 3, 4}, {2, 3, 4}, {3, 4, 4}, {4, 3, 2}};
    for (uint32_t f = 0; f < 3; ++f)
        s.entries.push_back(
            animFrame(thrownFrame(thrown_data::sprite(look, kOrder[kind][f]), 3, 0, 0)));
    AnimFrameSpec end;
    end.event = 255;
    end.wait = 255;
    s.entries.push_back(animFrame(end));
    return s;
}

}  // namespace

std::vector<BankPicture> thrownPictures() {
    std::vector<BankPicture> out;
    for (uint32_t look = 0; look < thrown_data::kPictureLooks; ++look) {
        const double r = 10.0 + (look % 4);
        out.push_back(thrownBall(r));
        out.push_back(thrownBall(r + 2.0));
        out.push_back(thrownSpark(8.0, 4 + 2 * (look % 2)));
        out.push_back(thrownSpark(12.0, 4 + 2 * (look % 2)));
        out.push_back(thrownSpark(15.0, 4 + 2 * (look % 2)));
    }
    return out;
}

std::vector<uint8_t> thrownObjectData() {
    using namespace thrown_data;
    std::vector<std::vector<AnimScript>> rows(1);
    for (uint32_t c = 0; c < kColumns; ++c) {
        if (c >= kObjectColumns) {  // the hittable bodies: one held frame with a hurt box
            AnimScript s;
            s.entries.push_back(animFrame(thrownFrame(sprite(0, 0), 255, 2, 0)));
            rows[0].push_back(s);
        } else if (c % 5 == kFly) {
            rows[0].push_back(thrownFlyColumn(c / 5));
        } else {
            rows[0].push_back(thrownSparkColumn(c / 5, c % 5));
        }
    }
    std::vector<std::vector<uint8_t>> sections(kSections);
    sections[kSecAnim] = animDataFile(rows);
    thrownAppend(sections[kSecMoves], kMoveTable);
    int16_t sets[3][8] = {};
    sets[1][kBoxRowWord[kBoxAttack]] = 1;  // attack set 1; hurt set 0 in both
    thrownAppend(sections[kSecBoxSets], sets);
    uint8_t attacks[kAttackRows][16] = {};
    std::memcpy(attacks[1], kShotAttack, sizeof kShotAttack);
    thrownAppend(sections[kSecAttacks], attacks);
    int16_t attack_boxes[2][16] = {};  // sets of four boxes: set 0 none, set 1 the shot
    std::memcpy(attack_boxes[1], kShotBox, sizeof kShotBox);
    thrownAppend(sections[kSecAttackBoxes], attack_boxes);
    int16_t hurt_boxes[16] = {};  // set 0: the shot's body
    std::memcpy(hurt_boxes, kShotBox, sizeof kShotBox);
    thrownAppend(sections[kSecHurtBoxes], hurt_boxes);
    return dataSectionFile(sections);
}

}  // namespace datagen
