// Random valid 2D effects for the invariant tests, the fuzz seeds and the benchmark: every
// shape kind (models of the world's "model"), every fade and motion kind, area shapes, bursts and
// curves, with parameters inside the ranges the data uses (alpha 0-128, positive sizes).
#pragma once

#include <cstdint>
#include <random>

#include "engine/effect/effect2d_builder.h"
#include "engine/effect/key_curve_writer.h"
#include "engine/effect/particle_curve.h"

namespace effect2dtest {

// Builds a pseudo-random effect of 1 to maxEntries entries by filling the emission, kind, fade and
// motion blocks of each one field by field. All choices come from a single generator seeded with
// the argument, so within one build the same arguments give the same effect. That generator is
// shared state: an added, removed or moved draw changes everything drawn after it, and with it
// what a known seed stands for. Curves are added to a block first, and the offset returned is
// stored in a field. maxEntries must be at least 1, since 0 would make the first pick divide by
// zero.
inline Effect2DBuilder randomEffect(uint32_t seed, uint32_t maxEntries = 3) {
    std::mt19937 rng(seed);
    // Both ends are included: pick(1, 4) is 1 plus a remainder of 0 to 3. The bounds must be in
    // order, and the full 32-bit range is not possible because its size wraps to 0.
    auto pick = [&](uint32_t lo, uint32_t hi) { return lo + rng() % (hi - lo + 1); };
    // Picks one of 10001 evenly spaced values, both ends included; real(-50, 50) therefore moves
    // in steps of 0.01.
    auto real = [&](float lo, float hi) { return lo + (hi - lo) * float(rng() % 10001) / 10000.0f; };
    Effect2DBuilder b;
    const uint32_t n = pick(1, maxEntries);
    for (uint32_t i = 0; i < n; ++i) {
        Effect2DBuilder::Entry e;
        e.emissionMode = uint8_t(pick(0, 4) == 0 ? 0 : 1);
        e.emission = Effect2DBuilder::emissionBlock(pick(1, 64));
        e.emission.u32(0x0c, pick(0, 5000)).u16(0x1c, uint16_t(pick(0, 5))).u16(0x1e, uint16_t(pick(0, 3)));
        e.emission.f32(0x10, real(-50, 50)).f32(0x14, real(-50, 50));
        e.emission.rangeU16(0x20, uint16_t(pick(1, 4)), uint16_t(pick(0, 2)));
        e.emission.rangeU16(0x24, uint16_t(pick(0, 3))).rangeU16(0x28, uint16_t(pick(1, 5)), uint16_t(pick(0, 3)));
        e.emission.rangeU16(0x2c, uint16_t(pick(0, 3)), uint16_t(pick(0, 2)));
        // The second draw happens only when the first gives 0, so the number of draws per entry
        // varies.
        e.emission.f32(0x30, pick(0, 2) == 0 ? real(-1, 1) : 0.0f);
        e.emission.f32(0x40, real(0, 100)).f32(0x44, real(0, 20)).f32(0x48, real(0, 100)).f32(0x4c, real(0, 20));
        e.emission.u8(0x50, uint8_t(pick(0, 3))).u8(0x51, uint8_t(pick(0, 2))).u8(0x52, uint8_t(pick(0, 1)));
        e.emission.u32(0x54, pick(0, 5)).range(0x58, real(0, 1)).range(0x68, real(-3, 3), real(0, 1));
        if (pick(0, 3) == 0) {
            e.emission.u32(0x60, e.emission.addCurve(KeyCurveWriter(pick(0, 3), false, 1)
                                                         .u16Key(0, uint16_t(pick(0, 3)), 2)
                                                         .u16Key(pick(5, 40), uint16_t(pick(0, 3)))));
        }
        if (pick(0, 3) == 0) {
            e.emission.u32(0x64, e.emission.addCurve(KeyCurveWriter(0, false, 0)
                                                         .vec2Key(0, {real(0, 50), real(0, 50)}, {10, 10})
                                                         .vec2Key(30, {real(0, 80), real(0, 80)})));
        }

        e.shapeKind = uint8_t(pick(0, 4));
        // Shape kinds 0 and 4 get no point word. For the others three fields are packed, the
        // shifts binding before the ors: 2, 3 and 12 give 0x2 | 0x30 | 0xc00 = 0xc32.
        const uint32_t pointWord = e.shapeKind == 0 || e.shapeKind == 4
                                       ? 0
                                       : pick(0, 2) | pick(0, 3) << 4 | pick(1, 12) << 8;
        // This assignment replaces the whole block, so writes to the kind fields and its curves
        // have to come after it.
        e.kind = Effect2DBuilder::kindBlock(e.shapeKind, pointWord);
        if (e.shapeKind == 4) {
            e.kind.name(0x50, "model");
            // A range takes 8 bytes, so axis 2 has its scale at 0xa0, scale speed at 0xb8, turn at
            // 0xd0 and turn speed at 0xe8. A scale of 0.5 shrinking by 0.01 reaches zero after
            // about 50 steps, which ends the particle early.
            for (uint32_t a = 0; a < 3; ++a) {
                e.kind.range(0x90 + 8 * a, real(0.5f, 4), real(0, 1))
                    .range(0xa8 + 8 * a, real(-0.01f, 0.02f));
                e.kind.range(0xc0 + 8 * a, real(-3, 3), real(0, 1))
                    .range(0xd8 + 8 * a, real(-0.1f, 0.1f));
            }
            e.kind.u32(0xf0, pick(0, 5) | pick(0, 1) << 4 | pick(0, 1) << 5 | pick(0, 1) << 6);
            // These two bytes are the upper half of the word written at 0xf0, so this has to
            // follow that write, which would otherwise reset them to zero.
            e.kind.u16(0xf2, uint16_t(pick(0, 0x1f)))
                .f32(0xf4, real(0, 1))
                .rangeU16(0xfc, uint16_t(pick(0, 3)));
            e.kind.u32(0x110, pick(0, 200));
            if (pick(0, 3) == 0) {
                e.kind.u32(0x108, e.kind.addCurve(
                                      KeyCurveWriter(pick(0, 3), pick(0, 1) != 0, 0)
                                          .vec3Key(0, {real(-3, 3), real(-3, 3), real(-3, 3), 0})
                                          .vec3Key(pick(5, 60), {real(-3, 3), 0, real(-3, 3), 0})));
            }
            if (pick(0, 1) == 0) {
                // The scroll block is built apart and its bytes are appended once complete. Its
                // curve goes into the kind block, not into the scroll block.
                Effect2DBlock scroll(0x40);
                scroll.range(0x00, real(-1, 1))
                    .range(0x08, real(-1, 1))
                    .range(0x10, real(-0.1f, 0.1f));
                scroll.range(0x18, real(-0.1f, 0.1f)).f32(0x20, real(0.9f, 1.0f));
                if (pick(0, 2) == 0) {
                    const uint32_t curve =
                        e.kind.addCurve(KeyCurveWriter(pick(0, 3), pick(0, 1) != 0, 0)
                                            .floatKey(0, real(-1, 1), real(0, 0.2f))
                                            .floatKey(pick(5, 60), real(-1, 1)));
                    // The axis of the curve and the axis of the mode word are drawn separately:
                    // with 1 and 0 the curve sits at 0x34 for v and the mode at 0x38 for u,
                    // leaving v's mode at its default.
                    scroll.u32(0x30 + 4 * pick(0, 1), curve).u32(0x38 + 4 * pick(0, 1), pick(0, 1));
                }
                e.kind.u32(0x118, e.kind.append(scroll.bytes()));
            }
        }
        e.kind.range(0x28, real(0, 96), real(0, 32)).range(0x30, real(1, 10), real(0, 5));
        e.kind.range(0x38, real(-0.05f, 0.05f)).f32(0x1c, real(0.9f, 1.0f));
        e.kind.u32(0x20, rng()).u32(0x24, rng()).u8(0x18, uint8_t(pick(0, 0x3f)));
        // Kind 4 is kept out because its model name starts at 0x50.
        if (e.shapeKind <= 2) e.kind.u16(0x54, uint16_t(pick(0, 0x1fff))).f32(0x58, real(0, 2));
        if (e.shapeKind == 0) {
            e.kind.range(0x178, real(-0.01f, 0.02f)).range(0x198, real(-0.2f, 0.2f)).f32(0x1a0, real(0.9f, 1.0f));
            e.kind.u32(0x1a4, pick(0, 1));
        }
        if (e.shapeKind == 1) e.kind.u32(0x174, pick(0, 1) | pick(0, 1) << 16).range(0x190, real(0.1f, 2));
        if (pick(0, 2) == 0) {
            // The ranges of the key times, 1 to 20 and 21 to 60, do not overlap, so the keys stay
            // in rising order. The offset is stored in 16 bits and must stay below 0x10000.
            e.kind.u16(0x40, uint16_t(e.kind.addCurve(
                                 KeyCurveWriter(pick(0, 3), pick(0, 1) != 0, 0).floatKey(0, real(0, 128), 10)
                                     .floatKey(pick(1, 20), real(0, 200)).floatKey(pick(21, 60), real(0, 128)))));
        }
        if (pick(0, 2) == 0) {
            e.kind.u16(0x44, uint16_t(e.kind.addCurve(
                                 KeyCurveWriter(pick(0, 3), false, 0).floatKey(0, real(1, 5)).floatKey(40, real(0.5f, 8)))));
        }
        if (pick(0, 3) == 0) {
            e.kind.u16(0x42, uint16_t(e.kind.addCurve(
                                 KeyCurveWriter(0, false, 0).colorKey(0, rng(), rng()).colorKey(30, rng(), rng()))));
        }

        e.fadeKind = uint8_t(pick(0, 8));
        // The fade kinds share three layouts of 0x14, 0x08 and 0x28 bytes; kind 0 leaves the fade
        // block as the entry was created.
        switch (e.fadeKind) {
        case 1: case 2: case 5: case 6:
            e.fade = Effect2DBlock(0x14).rangeU16(0x00, uint16_t(pick(0, 5))).rangeU16(0x04, uint16_t(pick(0, 20)), 5);
            e.fade.rangeU16(0x08, uint16_t(pick(0, 10))).u32(0x0c, pick(0, 1) | pick(0, 30) << 16);
            e.fade.rangeU16(0x10, uint16_t(pick(0, 4)));
            break;
        case 3: case 4:
            e.fade = Effect2DBlock(0x08).rangeU16(0x00, uint16_t(pick(0, 10)));
            e.fade.u32(0x04, e.fade.addCurve(KeyCurveWriter(pick(0, 3), false, 0).floatKey(0, 1.0f)
                                                  .floatKey(pick(5, 30), real(0, 0.8f), 0.2f).floatKey(pick(31, 60), 0.0f)));
            break;
        case 7: case 8:
            // The first value ends at 0.4 and the second begins at 0.5, which keeps them in order
            // whatever is drawn.
            e.fade = Effect2DBlock(0x28).f32(0x04, real(0.1f, 0.4f)).f32(0x08, real(0.5f, 0.9f)).u32(0x0c, pick(0, 1));
            e.fade.f32(0x10, real(0, 1)).f32(0x14, real(0, 1)).f32(0x18, real(0, 1)).f32(0x1c, real(0, 1));
            e.fade.rangeU16(0x20, uint16_t(pick(0, 30))).rangeU16(0x24, uint16_t(pick(0, 10)));
            break;
        default: break;
        }

        // Kind 0 comes up in half of the entries: 1/4 from the first draw plus 3/4 x 1/3 from the
        // second. Kinds 1 and 2 get a quarter each.
        e.motionKind = uint8_t(pick(0, 3) == 3 ? 0 : pick(0, 2));
        if (e.motionKind != 0) {
            e.motion = Effect2DBlock(0x38).range(0x00, real(-3, 3), real(0, 6)).range(0x08, real(0, 4), real(0, 2));
            e.motion.range(0x10, real(-0.1f, 0.1f)).range(0x18, real(-0.1f, 0.2f));
            // The field at 0x30 takes values near 1 for kind 2 but small signed ones for kind 1,
            // so the kind must be settled first.
            e.motion.range(0x30, e.motionKind == 2 ? real(0.9f, 1.0f) : real(-0.05f, 0.05f));
            if (e.motionKind == 1 && pick(0, 2) == 0) {
                e.motion.u32(0x24, e.motion.addCurve(KeyCurveWriter(0, false, 0).floatKey(0, 3.0f, 1.0f).floatKey(30, 0.5f)));
            }
        }
        b.entries.push_back(e);
    }
    return b;
}

}  // namespace effect2dtest
