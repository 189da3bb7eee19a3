#pragma once
// The Vector model: up to 16 voices of four wave-table oscillators mixed by
// a joystick, a vector envelope and an LFO, spread across a stereo pair and
// followed by a chorus with a four-pole low-pass on each side; the engine
// plays the mean of the pair.
//
// Everything a note or block touches is made when the model is: the voice
// list holds the cap and the voice a steal adds before its removal, the key
// list every MIDI key, the shared envelope's points the longest pass; the
// process's wave bank is built on the first model's construction, and the
// chorus lines in `prepare` for the host's rate.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/src/design/engine_design.h"
#include "engine/src/dsp/chorus.h"
#include "engine/src/models/core/model.h"
#include "engine/src/models/vector/vector_settings.h"
#include "engine/src/models/vector/vector_tables.h"
#include "engine/src/models/vector/vector_voice.h"

namespace engine {

inline constexpr std::size_t kVectorVoiceRoom = kVectorMaxVoices + 1;
inline constexpr std::size_t kVectorKeyRoom = 128;
inline constexpr double kVectorDefaultRate = 44100.0;
inline constexpr double kVectorSilentLevel = 1e-4;
inline constexpr std::uint64_t kVectorShortestVoice = 64;

// One low-pass section, transposed direct form II.
struct VectorBiquad {
  double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
  double s1 = 0.0, s2 = 0.0;
};

// The output stage: a chorus and a fourth-order Butterworth low-pass (two
// sections) per channel, for one rate.
struct VectorFx {
  ChorusLine chorus_left;
  ChorusLine chorus_right;
  double rate = 0.0;
  std::array<VectorBiquad, 2> filter_left{};
  std::array<VectorBiquad, 2> filter_right{};
  bool built = false;
};

// The low-pass's cutoff as radians a sample, held to 0.0001..0.49 of the rate.
double vector_lowpass_w(double cutoff_hz, double rate);
// The two sections' coefficients for a cutoff at `rate`, the memories
// cleared: the cutoff held to 0.0001..0.49 of the rate.
void vector_fx_tune(VectorFx& fx, double cutoff_hz);
// Lines of the rate's length, emptied, the filters cleared; lines already
// long enough keep their storage.
void vector_fx_reset(VectorFx& fx, double rate, double cutoff_hz);

struct VectorState {
  std::vector<VectorVoice> voices;  // sounding and releasing, in creation order
  std::vector<double> held;         // keys down, oldest first, each once
  const VectorWaveBank* bank = nullptr;
  VectorEnvState shared_env;  // the envelope the Trig and Free modes share
  std::uint64_t stamp_counter = 0;  // voices created
  double sample_rate = 0.0;  // the last usable rate a note (or prepare) brought; 0 reads as 44,100
  // The highest rate `prepare` gave the lines room for; 0 before, when a
  // note may bring any rate.
  double room_rate = 0.0;
  VectorFx fx;
  std::uint64_t max_voices = kVectorDefaultVoices;
};

// The stereo gains of a voice at `slot`: slots spread over 0.7 of the pan
// range either side of the centre.
std::array<double, 2> vector_pan_gains(std::uint64_t slot, std::uint64_t max_voices);

class VectorModel final : public Model {
 public:
  VectorModel(const EngineDesign& design, const TrimmedSlots& values);

  void prepare(double sample_rate) override;
  void note_on(ModelContext& context, double note, double sample_rate, bool accent) override;
  void note_off(ModelContext& context, double note) override;
  void all_notes_off(ModelContext& context) override;
  std::uint64_t active_voices(const EngineCore& core) const override;
  bool reads_slots_only() const override { return true; }
  void render(ModelContext& context, const RenderPass& pass) override;

  VectorState state;

 private:
  double rate() const;
  void release(VectorVoice& voice);
  void make_room();
  std::uint64_t free_slot() const;
  void output_stage(const VectorSettings& settings, std::span<float> left, std::span<float> right);

  VectorSettingsBinding binding_;
  double chorus_cutoff_ = kVectorDefaultChorusCutoff;
  std::array<std::array<double, 2>, kVectorMaxVoices> pans_{};
  std::vector<VectorPoint> points_;  // the shared envelope's, one a frame
};

}  // namespace engine
