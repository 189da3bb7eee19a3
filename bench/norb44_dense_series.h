#pragma once
// Dense host automation through the module's process(): every parameter
// moved in every block with what a host may send through the normalised
// interface (in range, beyond either end, infinite, no number), 16 keys
// held, at 16, 32, 64 and 256-frame blocks and 44.1, 48 and 96 kHz. Each
// case back to back (a bounce) and in real time, by the audio thread's
// clock and as the whole process: the worst block and the 99.9th
// percentile against the block's budget, CPU-seconds per audio second, the
// audio thread's heap calls and locks, the journal's records that found no
// room, and whether the saved state, the editor's plugin.state and the
// engine's document hold what the host sent last. Beside the reference's
// whole process at 16 notes in the same blocks, run at once on the same
// core.

#include <optional>

#include "bench/paired_reference.h"
#include "bench/watched_engines.h"

namespace bench {

void norb44_dense_series(const WatchedEngines& watched, const std::optional<WholeReference>& reference);

}  // namespace bench
