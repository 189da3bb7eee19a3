#pragma once
// The lead-in of the Dust's and the Grid's panel rows: both machines' own
// surfaces state their spans and their service notes none, so each row starts
// where the machine's printed data puts it.

#include <string_view>

namespace engine {

inline constexpr std::string_view kKitPanelLeadIn =
    "the engine's own: the design's own surface states the span, and the service notes state none for the "
    "front panel, so the starting value is the data sheet's printed default";

}  // namespace engine
