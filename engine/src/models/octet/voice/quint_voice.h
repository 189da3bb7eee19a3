#pragma once
// The Quint's own voice on the Octet engine's voice record: oscillators A
// and B with their saw, triangle and pulse switched in together, noise, a
// four-stage low-pass with the filter envelope, and the poly-mod and
// wheel-mod buses routed by switches to the pitches, pulse widths and
// cutoff. Started as every Octet-engine voice (octet_voice_start); rendered
// from the patch and the controls below, read once per block.

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/models/octet/voice/octet_patch.h"
#include "engine/src/models/octet/voice/octet_settings.h"
#include "engine/src/parts/ageing.h"
#include "engine/src/voices/voices.h"

namespace engine {

// The controls the Quint voice reads beside its patch. `resonance` and
// `env_mod` are the panel values after their tapers; the render lays the
// circuit's calibration over them.
struct QuintVoiceControls {
  double bend_pitch_depth = 0.0;
  double bend = 0.0;    // -1 to 1
  double tuning = 0.0;  // cents
  double volume = 0.0;  // 0 to 1; 0.5 is unity
  double a_freq = 0.0;  // semitones
  double b_freq = 0.0;
  double b_fine = 0.0;  // cents
  bool a_saw = false, a_tri = false, a_pulse = false;
  bool b_saw = false, b_tri = false, b_pulse = false;
  double resonance = 0.0;
  double env_mod = 0.0;
  double pmod_fenv = 0.0;
  double pmod_oscb = 0.0;
  bool pmod_freqa = false, pmod_freqb = false, pmod_pwa = false, pmod_pwb = false, pmod_filt = false;
  double wmod_mix = 0.0;     // 0 all LFO, 1 all noise
  double wheel_amount = 0.0;  // "lfo_init" and "mod_wheel" together
  bool wmod_freqa = false, wmod_freqb = false, wmod_pwa = false, wmod_pwb = false, wmod_filt = false;

  bool operator==(const QuintVoiceControls&) const = default;
};

QuintVoiceControls quint_voice_controls(const EngineDesign& design, const ControlValues& values);

// The slots of those controls and the tapers, found once per design.
class QuintVoiceBinding {
 public:
  QuintVoiceBinding() = default;
  QuintVoiceBinding(const EngineDesign& design, const TrimmedSlots& slots);
  std::span<const std::optional<std::size_t>> sources() const { return sources_; }
  std::uint8_t resonance_taper = kNoTaper;
  std::uint8_t env_mod_taper = kNoTaper;

 private:
  OctetReadSources sources_;
};

QuintVoiceControls quint_voice_controls(const QuintVoiceBinding& binding, const TrimmedSlots& values);

// Renders `out.size()` frames into `out`, each in [-1, 1]; a voice without
// an OctetVoice gives zeros. `note_hz` and `middle_c_hz` as for the Octet
// voice.
void quint_voice_render(const QuintVoiceControls& controls, const OctetPatchSettings& patch,
                        const CircuitCharacter& character, bool no_oscillator, double note_hz,
                        double middle_c_hz, GenericVoice& voice, std::span<float> out);

}  // namespace engine
