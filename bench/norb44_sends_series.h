#pragma once
// The console's send effects through the module's process(): 16 notes with
// every part's three sends at 0.5, measured as the rtf bench measures its
// notes, and the single slowest block with the sends up and eight
// parameters moving every block. Printed beside the reference synthesizer's
// figure with its effects on, measured by the caller in the same run.

namespace bench {

// A reference of 0 or less (or not a number) prints no ratio.
void norb44_sends_series(double reference_fx);

}  // namespace bench
