// The generated fighters' data: the pose pictures, the boxes on the limbs that draw them, each
// character's own special moves, and character banks whose data record leads into their tables.
#include "tools/datagen/game_fighter_set.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "game/logic/effects/thrown_data.h"
#include "game/logic/fighters/attack_starts.h"
#include "game/logic/fighters/cmd_tables.h"
#include "game/logic/fighters/signature_moves.h"
#include "game/logic/runtime/game_manifest.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/state/game_context_test_support.h"
#include "tools/datagen/game_fighter_data.h"
#include "tools/datagen/game_logic_data.h"
#include "tools/datagen/host_data.h"

namespace {

using namespace datagen;

// Picture pixels inside a box (stage coordinates from the hips' column and the floor, y up).
struct FsInside {
    uint32_t drawn = 0, area = 0;
};
FsInside fsPixelsIn(const std::vector<uint8_t>& px, const FighterBox& b) {
    FsInside in;
    for (int32_t y = b.y; y < b.y + b.h; ++y)
        for (int32_t x = b.x; x < b.x + b.w; ++x) {
            const int32_t col = x + int32_t(kFigureEdge / 2), row = int32_t(kFigureEdge) - 1 - y;
            ++in.area;
            if (col >= 0 && row >= 0 && col < int32_t(kFigureEdge) && row < int32_t(kFigureEdge))
                in.drawn += px[size_t(row) * kFigureEdge + size_t(col)] != 0;
        }
    return in;
}

bool fsContains(const FighterBox& b, const FigurePoint& p) {
    const double x = p.x - kFigureEdge / 2.0, y = kFigureEdge - 1.0 - p.y;
    return x >= b.x && x <= b.x + b.w && y >= b.y && y <= b.y + b.h;
}

TEST(FighterSet, AttackBoxesSitOnTheStrikingLimb) {
    for (uint32_t ch = 0; ch < kFighterChars; ++ch)
        for (uint32_t p = 0; p < kFighterPoses; ++p) {
            const datagen::FighterBoxes b = fighterBoxes(ch, p);
            const std::vector<uint8_t> px = fighterPicture(ch, fighterPose(p));
            const FigureJoints j = fighterJoints(ch, fighterPose(p));
            const uint8_t strike = fighterPoseStrike(p);
            if (!strike) {
                EXPECT_EQ(b.attack.w, 0) << ch << " pose " << p;
                continue;
            }
            ASSERT_GT(b.attack.w, 0) << ch << " pose " << p;
            EXPECT_TRUE(fsContains(b.attack, strike == 1 ? j.hand[0] : j.foot[0]))
                << ch << " pose " << p;
            // The box is the limb's: a good part of it is drawn, and it is small beside the figure.
            const FsInside in = fsPixelsIn(px, b.attack);
            EXPECT_GT(in.drawn * 4, in.area) << ch << " pose " << p;
            EXPECT_LT(b.attack.w * b.attack.h, 40 * 40) << ch << " pose " << p;
        }
}

TEST(FighterSet, HurtBoxesCoverHeadBodyAndLegs) {
    for (uint32_t ch = 0; ch < kFighterChars; ++ch)
        for (uint32_t p = 0; p < kFighterPoses; ++p) {
            const datagen::FighterBoxes b = fighterBoxes(ch, p);
            const FigureJoints j = fighterJoints(ch, fighterPose(p));
            const std::vector<uint8_t> px = fighterPicture(ch, fighterPose(p));
            EXPECT_TRUE(fsContains(b.hurt[0], j.head)) << ch << " pose " << p;
            EXPECT_TRUE(fsContains(b.hurt[1], j.hip) && fsContains(b.hurt[1], j.neck))
                << ch << " pose " << p;
            EXPECT_TRUE(fsContains(b.hurt[2], j.foot[0]) && fsContains(b.hurt[2], j.foot[1]))
                << ch << " pose " << p;
            uint32_t drawn = 0, covered = 0;
            for (uint32_t y = 0; y < kFigureEdge; ++y)
                for (uint32_t x = 0; x < kFigureEdge; ++x) {
                    if (!px[y * kFigureEdge + x]) continue;
                    ++drawn;
                    const FigurePoint pt{double(x), double(y)};
                    for (const FighterBox& h : b.hurt)
                        if (fsContains(h, pt)) {
                            ++covered;
                            break;
                        }
                }
            EXPECT_GT(covered * 100, drawn * 95)
                << ch << " pose " << p;  // the figure is what can be hit
            EXPECT_EQ(b.push.y, 0) << ch << " pose " << p;
        }
}

TEST(FighterSet, EveryCharacterHasItsOwnSpecialMoves) {
    std::set<std::vector<uint16_t>> sets;
    for (uint32_t ch = 0; ch < kFighterChars; ++ch) {
        const FighterTables t = fighterTables(ch, 100);
        const uint8_t* special = t.bytes.data() + t.record[24] + kCharExtSpecialOffset;
        const uint32_t n = fighterSpecialCount(ch);
        ASSERT_EQ(n, uint32_t(cmd_class_end[ch][3] - cmd_class_start[3])) << ch;
        ASSERT_GE(n, 2u) << ch;
        std::vector<uint16_t> poses;
        for (uint32_t i = 0; i < n; ++i) {
            poses.push_back(fighterSpecialPose(ch, i));
            // The command list's slot names the move that runs special i, and the special
            // table's rows of the slot name its own animation.
            EXPECT_EQ(cmd_list(int(ch), false)[28 + i][3], cmd_slot_move(int(ch), int(28 + i), 0)) << ch;
            for (uint32_t j = 0; j < 4; ++j) {
                int16_t row[3];
                std::memcpy(row, special + i * 24 + j * 6, sizeof row);
                EXPECT_EQ(row[1], kSpecialColumn + int16_t(i)) << ch << " special " << i;
            }
            EXPECT_GE(poses.back(), kPoseGrab) << ch;  // a move, not a stance
        }
        sets.insert(poses);
    }
    EXPECT_EQ(sets.size(), kFighterChars);
}

TEST(FighterSet, TablesAreTheSameOnEveryRun) {
    for (uint32_t ch : {0u, 7u, 19u}) {
        const FighterTables a = fighterTables(ch, 100), b = fighterTables(ch, 100);
        EXPECT_EQ(a.bytes, b.bytes);
        EXPECT_EQ(0, std::memcmp(a.record, b.record, sizeof a.record));
    }
}

uint32_t fsLe32(const uint8_t* p) {
    return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
}

// Each character bank of the game data: its record's offsets lead into the file, the animation
// rows' columns lead to scripts inside it, and every frame shows one of the character's sprites.
TEST(FighterSet, CharacterBanksLeadIntoTheirTables) {
    const std::vector<std::vector<uint8_t>> images = makeGameDataImages();
    for (uint32_t ch = 0; ch < kFighterChars; ++ch) {
        const BankDescriptor& d = bank_descriptor[1 + ch];
        const std::vector<uint8_t>& bank = images[d.file];
        ASSERT_GT(bank.size(), d.cell_offset) << ch;
        const uint8_t* rec = bank.data() + d.char_offset;
        for (uint32_t i = 0; i < kFighterRecordSlots; ++i)
            ASSERT_LT(d.char_offset + fsLe32(rec + 4 * i), bank.size()) << ch << " entry " << i;
        static const uint32_t kRow[kFighterAnimRows] = {0, 1, 3, 4, 5, 6, 2, 7, 8, 9};
        const uint16_t first = uint16_t(d.first_sprite + kFighterSpriteBase);
        for (uint32_t r = 0; r < kFighterAnimRows; ++r) {
            const uint32_t table = d.char_offset + fsLe32(rec + 4 * kRow[r]);
            const uint32_t columns = r == 1 ? kFighterReactColumns : kFighterColumns;
            for (uint32_t c = 0; c < columns; ++c) {
                const uint32_t script = table + fsLe32(bank.data() + table + 4 * c);
                ASSERT_LT(script, bank.size()) << ch << " row " << r << " column " << c;
                const uint32_t words = bank[script - 8];
                ASSERT_EQ(words, 6u);
                // Entries until the one that jumps back: frames show the character's poses.
                for (uint32_t e = script; e + 24 <= bank.size(); e += 24) {
                    if (bank[e + 1] == 0) continue;  // a command
                    const uint16_t sprite = uint16_t(bank[e + 6] | bank[e + 7] << 8);
                    EXPECT_GE(sprite, first) << ch;
                    EXPECT_LT(sprite, first + kFighterPoses) << ch;
                    if (bank[e + 22]) break;
                }
            }
        }
        // Movement rows: walking forward outruns walking back.
        const uint8_t* moves = bank.data() + d.char_offset + fsLe32(rec + 4 * 11);
        int16_t fwd, back;
        std::memcpy(&fwd, moves, 2);
        std::memcpy(&back, moves + 12, 2);
        EXPECT_GT(fwd, -back) << ch;
        EXPECT_LT(back, 0) << ch;
    }
}

// The knock-out fall plays row 1 column 73, past the 64 columns of the other rows: every
// character's reaction row reaches it with a script of its own that ends in the held frame.
TEST(FighterSet, ReactionRowReachesTheKnockOutFall) {
    constexpr uint32_t kKnockOutFall = 73;
    ASSERT_GT(kFighterReactColumns, kKnockOutFall);
    const std::vector<std::vector<uint8_t>> images = makeGameDataImages();
    for (uint32_t ch = 0; ch < kFighterChars; ++ch) {
        const BankDescriptor& d = bank_descriptor[1 + ch];
        const std::vector<uint8_t>& bank = images[d.file];
        const uint8_t* rec = bank.data() + d.char_offset;
        const uint32_t table = d.char_offset + fsLe32(rec + 4 * 1);
        const uint32_t stand = table + fsLe32(bank.data() + table);
        for (uint32_t c = kFighterColumns; c < kFighterReactColumns; ++c) {
            const uint32_t entry = fsLe32(bank.data() + table + 4 * c);
            const uint32_t script = table + entry;
            ASSERT_LT(script, bank.size()) << ch << " column " << c;
            ASSERT_GE(script, stand) << ch << " column " << c << ": the offset reads the scripts";
            EXPECT_EQ(bank[script - 8], 6u) << ch << " column " << c;
        }
    }
}

}  // namespace

namespace {

using namespace datagen;

int16_t fsWordAt(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// An attack row's movement byte names a group of four movement rows (the defender loads row
// 4 x byte + its offset 0-3): every attack's group lies inside the movement table, its rows fall
// (a defender struck in the air is aimed along their gravity back to the floor), and a normal's
// drives the defender back, the harder the stronger the attack, on every offset of the group.
// The thrown objects' shot names its thrower's group the same way.
TEST(FighterSet, AttackMovementGroupsLieInsideTheMovementRows) {
    for (uint32_t ch = 0; ch < kFighterChars; ++ch) {
        const FighterTables t = fighterTables(ch, 0);
        const uint8_t* attacks = t.bytes.data() + t.record[17];
        const uint8_t* moves = t.bytes.data() + t.record[11];
        std::vector<uint32_t> groups = {thrown_data::kShotAttack[3]};
        for (uint32_t n = 1; n < kFighterAttacks; ++n) groups.push_back(attacks[16 * n + 3]);
        for (uint32_t n = 0; n < groups.size(); ++n) {
            ASSERT_LE(4 * groups[n] + 4, kFighterMoveRows)
                << ch << " attack " << n << " (0 the shot)";
            for (uint32_t ofs = 0; ofs < 4; ++ofs) {
                const uint8_t* row = moves + 12 * (4 * groups[n] + ofs);
                EXPECT_LT(fsWordAt(row + 8), 0)
                    << ch << " attack " << n << " (0 the shot) offset " << ofs;
                EXPECT_LT(fsWordAt(row), 0)
                    << ch << " attack " << n << " (0 the shot) offset " << ofs;
            }
        }
        for (uint32_t n = uint32_t(kAttackStanding); n < uint32_t(kAttackSpecial); ++n) {
            const uint32_t group = attacks[16 * n + 3], level = attacks[16 * n + 9];
            const uint32_t stronger = attacks[16 * (n - level + 2) + 3];  // the heavy of its group
            for (uint32_t ofs = 0; ofs < 4 && 4 * stronger + ofs < kFighterMoveRows; ++ofs) {
                const int16_t vx = fsWordAt(moves + 12 * (4 * group + ofs));
                EXPECT_LT(vx, 0) << ch << " attack " << n << " offset " << ofs;
                if (level < 2) {
                    EXPECT_GT(vx, fsWordAt(moves + 12 * (4 * stronger + ofs)))
                        << ch << " attack " << n;
                }
            }
        }
    }
}

}  // namespace

namespace {

CharAttackTables fsAttackTablesOf(uint32_t ch) {
    const FighterTables t = fighterTables(ch, 1);
    CharAttackTables a;
    std::memcpy(&a, t.bytes.data() + t.record[24] + kCharExtAttackOffset, sizeof a);
    return a;
}

// Every character's extra record carries its attack tables: the normals show row 4's columns of
// their posture and button (standing 0-5, crouching 6-11, jumping 12-17), a chain goes only to
// stronger buttons (or, from a light, to the other light), the variants differ only in the chain,
// and the heavy-pair move is move 30 in its column.
TEST(FighterSet, AttackTablesFitTheGeneratedAnimations) {
    for (uint32_t ch = 0; ch < kFighterChars; ++ch) {
        const CharAttackTables a = fsAttackTablesOf(ch);
        ASSERT_EQ(a.tag, kCharAttackTag) << ch;
        for (int32_t b = 0; b < 6; ++b) {
            const uint16_t own = uint16_t(b < 3 ? 0x10 << b : 0x100 << (b - 3));
            for (int32_t v = 0; v < 3; ++v) {
                EXPECT_EQ(a.normal[0][b][v][1], b) << ch;
                EXPECT_EQ(a.normal[1][b][v][1], 6 + b) << ch;
                for (int32_t s = 2; s < kNormalSets; ++s) {
                    EXPECT_EQ(a.normal[s][b][v][0], 3) << "a jump attack";
                    EXPECT_EQ(a.normal[s][b][v][1], 12 + b) << ch;
                    EXPECT_EQ(a.normal[s][b][v][3], 0) << "air normals do not chain";
                }
                for (int32_t s = 0; s < 2; ++s) {
                    const uint16_t chain = uint16_t(a.normal[s][b][v][3]);
                    EXPECT_EQ(chain & ~0x770, 0) << ch << " " << b << ": buttons only";
                    for (int32_t k = 0; k < 6; ++k) {
                        const uint16_t m = uint16_t(k < 3 ? 0x10 << k : 0x100 << (k - 3));
                        if (!(chain & m)) continue;
                        EXPECT_TRUE(k % 3 > b % 3 || (b % 3 == 0 && k % 3 == 0 && m != own))
                            << ch << " " << b << " chains into a weaker button " << k;
                    }
                }
            }
            EXPECT_EQ(a.conditions[0][b][1], 0) << "variant 1 is never chosen";
        }
        EXPECT_EQ(a.heavy_pair[0], 30);
        EXPECT_EQ(a.heavy_pair[1], kHeavyPairRow[1]);
    }
}

// The characters' attack tables differ: in how they chain, in their close distance, in the lag
// of an air attack that met nothing, in what their heavy buttons cost and in the heavy-pair leap.
TEST(FighterSet, CharactersAttackDifferently) {
    std::set<int16_t> chains, close, pairRows;
    std::set<uint8_t> lags;
    std::set<uint16_t> costs;
    for (uint32_t ch = 0; ch < kFighterChars; ++ch) {
        const CharAttackTables a = fsAttackTablesOf(ch);
        chains.insert(a.normal[0][0][0][3]);
        close.insert(a.conditions[0][1][0]);
        lags.insert(a.air_lag[0][0]);
        costs.insert(uint16_t(a.cost[2][0] ? a.cost[2][0] : a.cost[2][1]));
        pairRows.insert(a.heavy_pair[2]);
        // Hits and parries leave every character as open as the common table.
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(a.air_lag[1][i], kAirLagDefault[1][i]);
            EXPECT_EQ(a.air_lag[2][i], kAirLagDefault[2][i]);
            EXPECT_GE(a.air_lag[0][i], kAirLagDefault[0][i]);
        }
    }
    EXPECT_GE(chains.size(), 4u);
    EXPECT_GE(close.size(), 4u);
    EXPECT_GE(lags.size(), 3u);
    EXPECT_EQ(costs, (std::set<uint16_t>{0x40, 0x440}));
    EXPECT_GE(pairRows.size(), 2u);
}


// The frames of a generated script (commands, whose wait byte is 0, left out) up to its last
// frame, which names the next entry: (sound code, attack number) of each.
struct FsShown {
    uint16_t sound;
    int16_t attack;
};
std::vector<FsShown> fsScriptFrames(const FighterTables& t, uint32_t record, uint32_t column) {
    std::vector<FsShown> out;
    const uint8_t* table = t.bytes.data() + t.record[record];
    uint32_t offset = 0;
    std::memcpy(&offset, table + 4 * column, 4);
    for (const uint8_t* e = table + offset; e + 24 <= t.bytes.data() + t.bytes.size(); e += 24) {
        if (e[1] == 0) continue;
        uint32_t box = 0;
        std::memcpy(&box, e + 8, 4);
        out.push_back({uint16_t((e[2] | e[3] << 8) >> 4), int16_t(int32_t(box) >> 22)});
        if (e[22]) break;
    }
    return out;
}

// Every normal attack's strike frame asks for the swing of its strength; every special move and
// super art asks, as it starts, for a voice of the fighter's own bank, which the code table plays
// from the bank of the sounding side's character.
TEST(FighterSet, AttacksSwingAndSpecialsSpeak) {
    constexpr uint32_t kNormalsRecord = 5, kSpecialsRecord = 6;  // rows 4 and 5
    for (uint32_t ch = 0; ch < kFighterChars; ++ch) {
        const FighterTables t = fighterTables(ch, kFighterSpriteBase);
        for (uint32_t c = 0; c < 18; ++c) {
            uint32_t swings = 0;
            for (const FsShown& f : fsScriptFrames(t, kNormalsRecord, c)) {
                if (f.sound == 0) continue;
                ++swings;
                EXPECT_EQ(f.sound, game_sound::kSwingCodes[c % 3]) << ch << " column " << c;
                EXPECT_LT(f.attack, 0) << ch << " column " << c << ": the swing comes with the strike";
            }
            EXPECT_EQ(swings, 1u) << ch << " column " << c;
        }
        auto expectVoice = [&](uint32_t column, uint16_t number) {
            const std::vector<FsShown> frames = fsScriptFrames(t, kSpecialsRecord, column);
            ASSERT_FALSE(frames.empty());
            EXPECT_EQ(frames[0].sound, 352 + 32 * ch + number) << ch << " column " << column;
            SoundEntry e{};
            ASSERT_EQ(sound_code_translate(frames[0].sound, &e), 0);
            EXPECT_EQ(e.bank_kind, 1);
            EXPECT_EQ(e.number, number);
        };
        for (uint32_t i = 0; i < fighterSpecialCount(ch); ++i)
            expectVoice(i, game_sound::kSpecialVoices[i % 4]);
        for (uint32_t k = 0; k < fighterSuperCount(ch) && k < 4; ++k)
            expectVoice(uint32_t(kSuperColumn) + k, game_sound::kSuperVoices[k]);
    }
}

}  // namespace
