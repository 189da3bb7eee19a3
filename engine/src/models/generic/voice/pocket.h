#pragma once
// The Pocket's voice, played on the engine's generic voice list: one
// oscillator morphing from triangle through saw to square, a 5.5 Hz
// modulation of pitch and cutoff, the synth, drum, tape and mixer modes, an
// input that can take the voice's own output back through the patch cable,
// a 24 dB low-pass, the amplitude envelope and a 330 ms echo.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/generic_binding.h"
#include "engine/src/design/model_voice.h"
#include "engine/src/design/trimmed_values.h"

namespace engine {

enum class PocketMode : std::uint8_t { Synth = 0, Drum = 1, Tape = 2, Mixer = 3 };

// The controls the render reads, once per call, mapped.
struct PocketSettings {
  PocketMode mode = PocketMode::Synth;
  double shape = 0.0;        // 0..1: triangle, saw at a half, square at one
  double mod = 0.0;          // 0..1, the modulation depth
  double env_seconds = 0.0;  // 2 ms to 4 s
  double cutoff_hz = 0.0;    // 20 Hz to 20 kHz
  double fx = 0.0;           // the echo's amount; 0 in mixer mode
  double volume = 0.0;
  double tape_speed = 0.5;  // 0..1, an octave either side of a half
  bool oct_up = false;
  bool oct_down = false;
  double tuning = 0.0;  // cents
  bool ext_patch = false;
  bool mic = false;   // read only when patched
  bool line = false;  // read only when patched and the mic is off
};

// The controls the render reads, in the order the mapping takes them.
enum class PocketControl : std::uint8_t {
  Mode, Shape, Mod, Env, Filter, Fx, Volume, TapeSpeed, OctUp, OctDown, Tuning, ExtPatch, Mic, Line,
};
inline constexpr std::array<std::string_view, 14> kPocketControlNames{
    "mode",     "shape",  "mod",    "env",       "filter", "fx",  "volume",
    "tape_speed", "oct_up", "oct_down", "tuning", "ext_patch", "mic", "line"};

// The Pocket's slots, found once per design, by their place in
// kPocketControlNames. "hold" is the voice binding's.
struct PocketVoiceBinding final : ModelVoiceBinding {
  static constexpr VoiceModel kModel = VoiceModel::Pocket;
  PocketVoiceBinding(const EngineDesign& design, const TrimmedSlots& values);

  std::array<std::optional<std::size_t>, kPocketControlNames.size()> slots{};
};

// The settings from the bound slots (the audio thread's form) and from the
// design and the values in force (effective_values; tests and tools).
PocketSettings pocket_settings(const PocketVoiceBinding& binding, const TrimmedSlots& values);
PocketSettings pocket_settings(const EngineDesign& design, const ControlValues& values);

// The samples of the echo line at `rate`: a third of a second, and at least
// the length at 8 kHz.
std::size_t pocket_echo_length(double rate);

// The Pocket's part of a voice.
class PocketState final : public ModelVoiceStateOf<PocketState, VoiceModel::Pocket> {
 public:
  explicit PocketState(double rate);

  void start(GenericVoice& voice, const ModelVoiceStart& start) override;
  // A sequencer step struck the voice again: the next render restarts the
  // hit.
  void restart() override { restart_pending = true; }
  // With "hold" on the key's release only latches; the render lets the
  // voice go at its first call after "hold" goes off.
  bool hold_on_release(const VoiceBinding& bound, const TrimmedSlots& values) override;

  std::vector<float> echo;  // sized for the rate once, zeroed at each note
  std::size_t echo_index = 0;
  float last_out = 0.0F;  // the last sample after the clamp: the patched input
  double osc_phase = 0.0;
  double saw2_phase = 0.0;
  double mod_phase = 0.0;
  double wow_phase = 0.0;
  double flutter_phase = 0.0;
  std::uint64_t hit_clock = 0;  // samples since the hit
  bool restart_pending = false;
  bool hold_latched = false;
};

// Its entry in the one list of the voice models.
VoiceModelEntry pocket_voice_model();

}  // namespace engine
