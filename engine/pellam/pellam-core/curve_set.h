#pragma once
// The drawn data of a Sound as its document holds it: point curves, drawn
// envelopes and spectrum tables, each by the key of the control it belongs
// to ("lfo.3", "env.1", "mod.12", "a.f1", "a.hm2"). The engines, the drawn
// filter and the modulation compiler all read this one record; it is built
// off the audio thread and read-only while anything holds it.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/pellam/pellam-core/curve_point.h"

namespace pellam {

// A drawn envelope: its stages (t the stage's time, l its level, c its
// bend), the peak stage and the optional sustain stage and loop range, as
// stage indices the document gave; the compiler clamps them.
struct DocEnvelope {
  std::vector<CurvePoint> stages;
  std::uint64_t peak = 0;
  std::optional<std::uint64_t> sustain;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> loop_range;
};

// Maps keyed by exact text, ordered by key; an absent key means nothing was
// drawn or loaded for that control.
struct CurveSet {
  std::map<std::string, std::vector<CurvePoint>, std::less<>> points;
  std::map<std::string, DocEnvelope, std::less<>> envelopes;
  std::map<std::string, std::vector<float>, std::less<>> spectra;
};

using CurveSetRef = std::shared_ptr<const CurveSet>;

}  // namespace pellam
