#pragma once
// The Octet engine behind the model interface: the Octet, Horn, Split and
// Quint. Its keys choose a patch (Whole, Split, Dual, or the Split model's
// split and layer switches), its voice assign plays them Poly 1, Poly 2,
// Unison or Solo with a note priority, with glide, HOLD and the
// arpeggiator; each block sums the voices, soft-clips the sum and, for the
// Split, runs its bucket-brigade effect over it.
//
// Every voice is built whole when the model is made and at `prepare`, with
// the lists reserved for every key, so notes, blocks and rate changes on
// the audio thread take and give back voices and allocate nothing.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/src/design/generic_binding.h"
#include "engine/src/dsp/model_shaping.h"
#include "engine/src/models/core/model.h"
#include "engine/src/models/octet/voice/octet_patch.h"
#include "engine/src/models/octet/voice/octet_settings.h"
#include "engine/src/models/octet/voice/octet_voice.h"
#include "engine/src/models/octet/voice/quint_voice.h"
#include "engine/src/models/octet/split_effect.h"
#include "engine/src/voices/voices.h"

namespace engine {

// The most voices after any note start; a unison start may add a whole
// stack over them before the oldest go.
inline constexpr std::size_t kOctetMaxVoices = 24;
inline constexpr std::size_t kOctetPoolVoices = 2 * kOctetMaxVoices;
// Room in the key lists: every MIDI key, and the arpeggio laid over three
// octaves.
inline constexpr std::size_t kOctetKeyRoom = 128;

struct OctetState {
  bool arp_note_valid = false;
  double arp_note = 0.0;
  double step_elapsed = 0.0;  // samples into the current arpeggio step
  std::uint64_t step_counter = 0;
  std::uint32_t random_seed = 0;  // never reset: a random order runs on
  bool arp_running = false;
  bool arp_gate_off = false;
  bool previous_valid = false;
  double previous_hz = 0.0;  // the last started note's target, the glide's start
  std::vector<double> keys;  // down, in the order struck
  std::vector<double> held;  // kept by HOLD after their keys went up
  std::vector<double> arp_notes;
  std::uint64_t voice_serial = 0;
  double sample_rate = 0.0;  // the last usable rate a note brought; 0 reads as 44,100
  SplitEffect split;
  std::vector<GenericVoice> voices;  // sounding, in the order started
  std::vector<GenericVoice> pool;    // built and waiting
  std::vector<double> scratch_keys;  // a copy of a list being walked
  std::vector<double> arp_order;     // the arpeggio laid out over its range
};

// The length of one arpeggio step in samples.
double octet_arp_step_samples(const OctetSettings& settings, double sample_rate);

class OctetModel final : public Model {
 public:
  OctetModel(const EngineDesign& design, const TrimmedSlots& values);

  void prepare(double sample_rate) override;
  void note_on(ModelContext& context, double note, double sample_rate, bool accent) override;
  void note_off(ModelContext& context, double note) override;
  void all_notes_off(ModelContext& context) override;
  std::uint64_t active_voices(const EngineCore& core) const override;
  bool reads_slots_only() const override { return true; }
  void render(ModelContext& context, const RenderPass& pass) override;

  OctetState state;

 private:
  struct Event;  // what one note event or block reads once
  Event event_for(ModelContext& context) const;

  void build_pool(double rate);
  double rate() const;
  void start_note(Event& event, double note, bool legato);
  void start_voice(Event& event, double note, std::uint8_t patch, double detune, bool glide, double glide_samples);
  void move_voice(Event& event, GenericVoice& voice, double note, bool glide, double glide_samples);
  void key_up(Event& event, double note);
  void release_held(Event& event);
  void release_key_voices(Event& event, double note);
  void make_room(std::uint8_t patch, std::size_t limit);
  void limit_voices();
  void drop_voice(std::size_t index);
  void arp_step(Event& event);
  void render_stretch(Event& event, std::span<float> out, std::span<float> scratch);
  std::size_t patch_limit(const OctetSettings& settings, std::uint8_t patch) const;

  GenericVoiceBinding binding_;
  OctetSettingsBinding settings_binding_;
  OctetPatchBinding patch_binding_;
  QuintVoiceBinding quint_binding_;
  bool quint_ = false;
  bool no_oscillator_ = false;
  bool split_feature_ = false;
  double pool_rate_ = 0.0;
};

}  // namespace engine
