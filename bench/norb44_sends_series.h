#pragma once
// The console's send effects through the module's process(): 16 notes with
// every part's three sends at 0.5, measured as the rtf bench measures its
// notes, and the single slowest block with the sends up and eight
// parameters moving every block. Printed beside the reference synthesizer's
// figure with its effects on, one figure a round, taken right after ours.
// Then the whole process, back to back and in real time, the module's
// worker thread included: 16 notes with nothing moving and with one control moving every
// block, and the sends with nothing and with eight controls moving, beside
// the reference's whole process (with its effects for the sends).

#include <functional>
#include <optional>

#include "bench/paired_reference.h"

namespace bench {

struct SendsReference {
  // A round's figure of the reference's render thread with its effects on
  // (given, or from its script), used when `whole` is empty; none prints no
  // ratio.
  std::function<std::optional<double>()> fx;
  // One run of the reference with 16 notes over `seconds`, its effects on
  // with `fx`: its render thread's and its whole process's figures.
  std::function<std::optional<ReferenceRun>(double seconds, bool fx)> whole;
};

void norb44_sends_series(const SendsReference& reference);

}  // namespace bench
