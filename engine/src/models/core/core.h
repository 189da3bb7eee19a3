#pragma once
// What the engine front end and every model share: the bound control
// values, the design's own clock, the host clock, the generic
// voices (the generic step pattern, the Clav sequencer and several models
// play them) and the scratch the renders mix in. Bound once when the engine
// is built; nothing here allocates in steady state.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/src/commands/instrument_records.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/generic_binding.h"
#include "engine/src/design/kit_voice_values.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/parts/ageing.h"
#include "engine/src/voices/voice_lists.h"
#include "engine/src/voices/voices.h"

namespace engine {

// The host transport as the owner stores it before every render; absent
// when the host gives no positive finite tempo.
struct HostClock {
  double tempo = 0.0;  // beats per minute
  bool position_valid = false;  // the host gave a finite position at or above 0
  double position = 0.0;  // beats (quarter notes)
};

// The design's own sequencer clock.
struct EngineClock {
  std::uint64_t samples = 0;  // rendered while running
  double beat = 0.0;
  double sample_rate = 0.0;  // 0 until a restart stores one; readers take 44,100
  bool running = false;
};

// The generic step pattern played from the stored sequence.
struct EnginePattern {
  std::vector<StoredStep> steps;
  std::uint64_t length = 0;  // steps per measure
  double tempo = 0.0;
  std::uint64_t step = 0;  // the step played last
  std::uint64_t samples_per_step = 0;
  double sample_rate = 0.0;
};

// The pattern as the design states it now.
struct PatternReading {
  std::vector<StoredStep> steps;
  double tempo = 0.0;
  std::uint64_t length = 1;
};

struct TempoReading {
  double tempo = 0.0;
  std::string_view source;
};

// The most frames one render pass handles; longer renders go in passes.
inline constexpr std::size_t kMaxRenderFrames = 4096;

// Voices the lists may remove between two drains (a few milliseconds); a
// fuller sink frees in place rather than lose a voice.
inline constexpr std::size_t kRetiredVoiceCapacity = 256;

class WaveLibrary;

// Work a model hands the thread beside the audio thread: the engine's
// drain runs it every few milliseconds.
class ModelWorker {
 public:
  virtual ~ModelWorker() = default;
  virtual void run() = 0;
  // Offline (the default: tools and tests) the model does the worker's
  // part in place, which is what waiting for it would give.
  virtual void set_offline(bool offline) = 0;
};

struct EngineCore {
  explicit EngineCore(const EngineDesign& design);

  // ---- values ----
  // The values in force: the trimmed stored values with the kit step of
  // the Dust and Console kits written in place.
  TrimmedSlots values;
  KitVoiceSlots kit_slots;
  VoiceBinding voice_binding;
  std::optional<std::size_t> hold_slot;
  std::optional<std::size_t> voices_slot;
  std::optional<std::size_t> solo_slot;
  // What the generic voice reads, bound once: its model, slots and tapers.
  GenericVoiceBinding generic_binding;

  // ---- circuit character ----
  // The circuit character the voices read; the engine swaps in a newer one between blocks.
  const CircuitCharacter& character() const { return *character_; }
  void set_character(const CircuitCharacter* character);  // null: the neutral character

  // The design's "hold" control on, read from the trimmed values only (its
  // default does not count).
  bool hold_engaged() const;
  // The voices of the generic and modular paths that may sound together.
  std::uint64_t polyphony() const;

  // ---- tempo ----
  enum class TempoSource : std::uint8_t { HostTempo, Tempo, SequencerTempo, Fixed };
  TempoSource tempo_source = TempoSource::Fixed;
  std::optional<std::size_t> tempo_slot;
  TempoReading effective_tempo() const;

  // ---- clock ----
  EngineClock clock;
  double clock_rate() const;
  void advance(std::size_t frames, double beats_per_sample);

  // ---- the stored pattern ----
  bool sequencer_feature = false;  // the design's feature "sequencer"
  double reference_note = 69.0;
  double pattern_tempo_default = 0.0;
  std::uint64_t pattern_length_default = 1;
  // The pattern's tempo and measure controls: their stored values are read
  // through the slots, which hold a value set ahead of the document too.
  std::optional<std::size_t> pattern_tempo_slot;
  std::optional<std::size_t> pattern_length_slot;
  std::optional<EnginePattern> pattern;
  // The first steps of the stored sequence, padded with rests at the
  // reference note to one measure; `steps` is reused.
  void read_pattern(const EngineDesign& design, PatternReading& reading) const;
  void play_pattern_step(const StoredStep& step);
  // The pattern's step as its status reports it.
  std::optional<std::int64_t> pattern_step() const;

  // ---- voices ----
  // Generic voices built whole for `pool_rate` at setup; a note takes one
  // and resets it, a voice that leaves the lists comes back. Holds the
  // design's most voices plus the mono voice and the pattern's.
  std::vector<GenericVoice> voice_pool;
  std::size_t pool_capacity = 0;
  double pool_rate = 0.0;
  // Set once the engine was prepared for the host's rate: notes then play
  // at `pool_rate` whatever rate they bring, as a voice built for another
  // rate would allocate on the audio thread.
  bool rate_prepared = false;
  // The design's Wave tables, when it has the feature "wavebank".
  std::shared_ptr<WaveLibrary> wave_library;
  // The model's work beside the audio thread, when it has any; the drain
  // runs it.
  std::shared_ptr<ModelWorker> model_worker;
  // Whether the host renders offline; true until it says otherwise.
  bool offline = true;
  // Builds the pool (and reserves the lists) for `rate`; off the audio
  // thread. The voices sounding now stay as they are.
  void build_voice_pool(double rate);
  // A voice started on `note` at `rate` (at `pool_rate` once prepared):
  // from the pool when it was built for that rate, else (a last resort,
  // which allocates) built here.
  GenericVoice take_voice(double note, double rate);
  // Puts a voice that leaves back in the pool; one the pool has no room
  // for goes to the retired sink.
  void give_back(GenericVoice& gone);
  // What the list's keep-rules release with: back to the pool.
  auto to_pool() {
    return [this](GenericVoice& gone) { give_back(gone); };
  }

  std::optional<GenericVoice> voice;
  std::vector<GenericVoice> voices;
  // Where removed voices go to be freed beside the audio thread; the
  // engine's drain empties them. Shared, as the drain may outlive the core.
  std::shared_ptr<RetiredVoices<GenericVoice>> retired_voices =
      std::make_shared<RetiredVoices<GenericVoice>>(kRetiredVoiceCapacity);
  // Hands a voice that leaves outside a keep-rule (stolen, replaced,
  // cleared) back to the pool.
  void retire(GenericVoice& gone) { give_back(gone); }
  // Releases the generic voices (of `note`, or all), unless the design's
  // hold is on.
  void release_generic(std::optional<double> note);
  // One stretch of the generic voices into `out` (at most
  // kMaxRenderFrames): the current voice (zeros without one), then each
  // listed voice added in list order with every partial sum clamped to
  // [-1, 1]; then the listed voices that are released and silent leave.
  void render_voices_chunk(std::span<float> out);

  // One pass of mono or one channel; renders mix voices in it.
  std::vector<float> scratch = std::vector<float>(kMaxRenderFrames, 0.0F);
  // A stereo voice model's second channel.
  std::vector<float> scratch_right = std::vector<float>(kMaxRenderFrames, 0.0F);

 private:
  const CircuitCharacter* character_ = &neutral_character();
};

// Builds the Wave tables voices asked for (WaveLibrary::build_pending), for
// the drain thread, which sees the library only by name.
std::size_t build_pending_waves(WaveLibrary& library);
// Builds every Wave table a voice may ask for (WaveLibrary::build_every).
std::size_t build_every_wave(WaveLibrary& library);

// The length of one step, a sixteenth note at `tempo`, in samples at `rate`
// (rounded); a tempo that is not a positive finite number gives steps of
// 0.125 seconds.
std::uint64_t samples_per_step(double tempo, double rate);

// Adds `source` into `target` over the shorter length, clamping each sum to
// [-1, 1].
void mix_into(std::span<float> target, std::span<const float> source);

}  // namespace engine
