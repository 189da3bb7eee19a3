#pragma once
// What one patch of the Octet engine sounds like: its two oscillators and
// their modulation, the sub-oscillator, the LFO, the mixer, the filters, the
// amplifier and two envelopes. The Octet, the Horn and the Split read a patch
// from the controls after "upper." or "lower."; the Quint has one patch of
// unprefixed controls. Where a model has no control for a field, the field
// holds the model's own wiring.
//
// As the engine settings, two forms give the same record: the map form for
// tests and tools, and the slot form through a binding made once per design,
// which allocates nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/param_readers.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/models/octet/voice/octet_settings.h"

namespace engine {

// a, d, r in seconds, s 0 to 1, key 0, 0.5 or 1, pol and trig: the design
// readers' record of one Octet-engine envelope.
using OctetEnvelope = OctetEnvSettings;

// Present: the oscillator sounds its saw and its pulse as switched instead
// of its `wave`; both off is silence, not absence.
struct OscWaveSwitches {
  bool saw = false;
  bool pulse = false;

  bool operator==(const OscWaveSwitches&) const = default;
};

// Present: the LFO sounds the shapes switched in, averaged; none is no
// modulation.
struct LfoShapeSwitches {
  bool sine = false;
  bool square = false;
  bool sample_hold = false;

  bool operator==(const LfoShapeSwitches&) const = default;
};

struct OctetOscillator {
  double pw = 0.0;            // share of the cycle the pulse is high
  double pwm = 0.0;           // 0.45 of the cycle at 1
  std::uint64_t wave = 0;     // 0 triangle, 1 saw, 2 pulse, 3 square
  double fine = 0.0;          // cents
  std::uint64_t pwsrc = 0;    // 0 the width alone, 1 the LFO, 2 the pitch envelope
  std::int32_t range = 0;     // 0 16', 1 8', 2 4', 3 2'
  std::optional<OscWaveSwitches> waves;

  bool operator==(const OctetOscillator&) const = default;
};

struct OctetPatchSettings {
  double lfo_rate = 0.0;  // Hz
  double lfo_delay = 0.0;  // seconds of fade-in
  std::uint64_t lfo_wave = 0;  // 0 triangle, 1 saw, 2 square, 3 random
  std::optional<LfoShapeSwitches> lfo_shapes;
  bool lfo_trig = false;
  double mod_lfo = 0.0;  // two semitones either way at 1
  double mod_env = 0.0;  // twelve semitones at 1
  bool mod_v1 = false;
  bool mod_v2 = false;
  std::uint64_t mod_src = 0;  // 0 env1, 1 env2
  bool mod_pol = false;
  OctetOscillator osc1;
  double v1_xmod = 0.0;  // two octaves at 1
  OctetOscillator osc2;
  bool v2_sync = false;
  bool v2_key = false;
  bool v2_low = false;
  std::uint64_t sub = 0;  // 0 off, 1 or 2 octaves down
  double mix_v1 = 0.0;
  double mix_v2 = 0.0;
  double mix_noise = 0.0;
  bool mix_color = false;  // pink
  bool mix_drive = false;
  double hpf_cut = 20.0;  // Hz
  bool hpf_slope = false;  // 12 dB an octave
  bool hpf_on = false;
  double vcf_cut = 20.0;  // Hz
  double vcf_res = 0.0;
  double vcf_env = 0.0;  // five octaves at 1
  double vcf_key = 0.0;  // octaves of cutoff per octave of pitch
  double vcf_lfo = 0.0;  // two octaves either way at 1
  bool vcf_pole = false;  // four poles
  std::uint64_t vcf_src = 0;
  bool vcf_pol = false;
  bool vcf_reso = false;  // free to self-oscillate
  double vca_level = 0.0;
  double vca_lfo = 0.0;
  bool vca_mode = false;  // the gate alone
  std::uint64_t vca_src = 0;
  OctetEnvelope env1;
  OctetEnvelope env2;

  bool operator==(const OctetPatchSettings&) const = default;
};

// The patch of the design's model: `lower` chooses the "lower." controls,
// else the "upper." ones; the Quint's one patch either way. `values`: the
// trimmed values with the overrides laid over them.
OctetPatchSettings octet_patch_settings(const EngineDesign& design, bool lower, const ControlValues& values);
OctetPatchSettings horn_patch_settings(const EngineDesign& design, bool lower, const ControlValues& values);
OctetPatchSettings split_patch_settings(const EngineDesign& design, bool lower, const ControlValues& values);
OctetPatchSettings quint_patch_settings(const EngineDesign& design, const ControlValues& values);

// The Quint's cutoff in Hz from its knob: through the taper `taper_code`
// names (kNoTaper for none), then 20 Hz to 16 kHz.
double quint_cutoff_hz(double cutoff, std::uint8_t taper_code);

// The model, the slots of both patches' controls in reading order and the
// Quint's cutoff taper, found once per design.
class OctetPatchBinding {
 public:
  OctetPatchBinding() = default;
  OctetPatchBinding(const EngineDesign& design, const TrimmedSlots& slots);

  OctetFamilyModel model() const { return model_; }
  // The upper patch's reads (the Quint's only ones) or the lower's.
  std::span<const std::optional<std::size_t>> sources(bool lower) const {
    return lower && model_ != OctetFamilyModel::Quint ? lower_ : upper_;
  }
  std::uint8_t cutoff_taper() const { return cutoff_taper_; }

 private:
  OctetFamilyModel model_ = OctetFamilyModel::Octet;
  OctetReadSources upper_;
  OctetReadSources lower_;
  std::uint8_t cutoff_taper_ = kNoTaper;
};

// Equal to the map form under the values the slots were refreshed from.
OctetPatchSettings octet_patch_settings(const OctetPatchBinding& binding, bool lower, const TrimmedSlots& values);

}  // namespace engine
