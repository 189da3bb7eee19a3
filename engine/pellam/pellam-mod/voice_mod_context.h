#pragma once
// The modulation state of one voice: its note and per-note values, its
// envelopes, LFOs, random sources and combiners, the per-voice source values
// and the smoothing state of every route for this voice. The voice owns it
// beside its own BankLayer; the plan starts it for every note the voice
// plays (ModPlan::begin_note) and releases it (ModPlan::release_note).

#include <array>
#include <cstdint>

#include "engine/pellam/pellam-mod/bank_layer.h"
#include "engine/pellam/pellam-mod/combiner.h"
#include "engine/pellam/pellam-mod/compiled_routes.h"
#include "engine/pellam/pellam-mod/envelope.h"
#include "engine/pellam/pellam-mod/lfo.h"
#include "engine/pellam/pellam-mod/mod_sources.h"
#include "engine/pellam/pellam-mod/random_source.h"

namespace pellam {

// The voice's own poly pressure, MPE pitch, MPE slide and MPE press.
inline constexpr std::size_t kVoiceExpressionCount = 4;

struct VoiceModContext {
  // The monitored envelope's values for the samples of the last period.
  ControlLanes monitor{};
  // NaN: the sound-wide value is used.
  std::array<float, kVoiceExpressionCount> expression{};
  std::uint64_t last_position = 0;
  bool has_position = false;
  double age = 0.0;            // seconds since the note began
  double vibrato_phase = 0.0;  // turns
  std::array<RandomState, kRandomCount> randoms{};
  std::array<LfoState, kLfoCount> lfos{};
  std::array<EnvState, kEnvelopeCount> envelopes{};
  std::uint32_t note_id = 0;
  // The order in which voices were started.
  std::uint32_t serial = 0;
  float note = 60.0f;  // fractional while gliding
  float velocity = 1.0f;
  float alternate = 0.0f;
  float note_random = 0.0f;
  float release_velocity = 0.0f;
  // Per-voice source values by source number; sound-wide ones stay 0.
  std::array<float, kModSourceCount> sources{};
  // Smoothing state of each route's output for this voice, and the hash of
  // the route that last used the entry.
  std::array<float, kRouteStateCount> route_values{};
  std::array<std::uint32_t, kRouteStateCount> route_hashes{};
  std::array<CombinerState, kCombinerCount> combiners{};
  std::uint8_t voice_index = 0;
  // The envelope whose values `monitor` carries: the amp envelope of the
  // voice's part.
  std::uint8_t monitor_source = 0;
  // Bit n: envelope n has been sent to release.
  std::uint8_t released_envelopes = 0;
  // The note was let go.
  bool released = false;
  // The context counts in the plan's held notes: begun and not yet released.
  bool holding = false;

  // A context that has played no note: its generators at their fixed start
  // state, every envelope idle.
  VoiceModContext();
};

}  // namespace pellam
