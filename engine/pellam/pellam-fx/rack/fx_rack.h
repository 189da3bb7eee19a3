#pragma once
// Stand-in until the rack runner lands.

namespace pellam {

class FxRack {};

}  // namespace pellam
