// Test support: a card overlay source holding a snapshot the test fills in.
#pragma once

#include "game/host/card_overlay_source.h"

namespace overlay_test {

struct FakeSource : CardOverlaySource {
    CardOverlayInfo info;
    CardOverlayInfo cardOverlayInfo() const override { return info; }
};

// "日本太郎" in Shift-JIS.
inline constexpr char kJapaneseName[] = "\x93\xfa\x96\x7b\x91\xbe\x98\x59";

}  // namespace overlay_test
