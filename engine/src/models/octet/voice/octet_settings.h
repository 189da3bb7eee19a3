#pragma once
// What the Octet engine reads of the whole instrument: keyboard mode, voice
// assignment, glide, arpeggiator, bender, tuning, volume, the number of
// voices and the unison spread, one record for the four models that share
// the engine (Octet, Horn, Split, Quint), each mapping its own controls.
// Also the Split's figures its manual states instead of controls, and the
// lookup of a manual value by a part of its name.
//
// Two forms give the same record. The map form reads the design and a map
// of values, for tests and tools; the slot form reads the engine's bound
// value slots through a binding made once per design, and allocates
// nothing, so the note and block paths may call it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/documents/manual_model.h"

namespace engine {

// Which of the models sharing the Octet engine reads the design.
enum class OctetFamilyModel : std::uint8_t { Octet, Horn, Split, Quint };

// "quint" on, else "horn" on, else "split" on, each searched over the whole
// list; the Octet when none is (also without any feature).
OctetFamilyModel octet_family_model(std::span<const DesignFeature> features);

struct OctetSettings {
  std::uint64_t key_mode = 0;  // 0 whole, 1 split, 2 dual
  double split_point = 60.0;   // the upper patch plays at and above it
  std::uint64_t voice_assign = 0;  // 0 Poly 1, 1 Poly 2, 2 Unison, 3 Solo
  std::uint64_t assign_prio = 0;   // 0 last, 1 lowest, 2 highest
  double glide_time = 0.0;         // seconds
  double arp_tempo = 120.0;        // beats a minute
  std::uint64_t arp_mode = 0;      // 0 up, 1 down, 2 up and down, 3 random
  std::uint64_t arp_rate = 1;      // 0 an eighth, 1 a sixteenth, 2 a thirty-second
  std::uint64_t arp_range = 0;     // 1, 2 or 3 octaves
  double bend_pitch_depth = 0.0;   // semitones at the bender's end
  double bend_filter_depth = 0.0;  // two octaves at 1
  double bend = 0.0;               // -1 to 1
  double tuning = 0.0;             // cents
  double volume = 0.0;             // 0.5 is unity gain; the Split's may pass 1
  double mod_wheel = 0.0;
  std::uint64_t voice_count = 8;
  std::uint64_t patch_voices = 4;  // per patch when two share the keyboard
  double layer_mix = 1.0;          // the upper patch over the lower
  double unison_spread = 12.0;     // cents, lowest unison voice to highest
  std::optional<bool> split_on;    // the Split's switch; absent for the others
  bool layer_on = false;
  bool glide_on = false;
  bool glide_legato = false;
  bool hold = false;
  bool arp_on = false;
  bool arp_latch = false;

  bool operator==(const OctetSettings&) const = default;
};

// The first record whose name holds `text`, ASCII letters compared without
// case; null when none does, and for an empty text.
const ModelValue* manual_value_containing(std::span<const ModelValue> values, std::string_view text);

// The Split's stated figures: voices 2 to 12 (6 without a figure), the
// poly-to-unison difference in cents (none without a usable figure) and the
// attenuator's decibels a step (2 by default).
std::uint64_t split_voice_count(const EngineDesign& design);
std::optional<double> split_unison_spread(const EngineDesign& design);
double split_attenuator_step(const EngineDesign& design);

// The three figures, read once for a binding.
struct SplitFigures {
  std::uint64_t voice_count = 6;
  std::optional<double> unison_spread;
  double attenuator_step = 2.0;
};
SplitFigures split_figures(const EngineDesign& design);

// `values`: the trimmed values with the overrides laid over them.
OctetSettings octet_settings(const EngineDesign& design, const ControlValues& values);

// ---- how the mappings take their controls ----------------------------------

// Each mapping reads every control it needs unconditionally, each in a
// statement of its own, so the reads always come in one order: a binding
// records where each comes from once and the slot form replays them by
// position. `read(name)` takes the patch prefix, `read.plain(name)` none.
using OctetReadSources = std::vector<std::optional<std::size_t>>;

struct OctetMapRead {
  std::span<const Control> controls;
  const ControlValues& values;
  std::string_view prefix;

  double operator()(std::string_view name) const;
  double plain(std::string_view name) const;
};

struct OctetBindingRead {
  const TrimmedSlots& slots;
  OctetReadSources& sources;
  std::string_view prefix;

  // Records the slot; the value it gives is never used.
  double operator()(std::string_view name) const;
  double plain(std::string_view name) const;
};

struct OctetSlotRead {
  std::span<const std::optional<std::size_t>> sources;
  const TrimmedSlots& values;
  std::size_t next = 0;

  double operator()(std::string_view name);
  double plain(std::string_view name) { return (*this)(name); }
};

// ---- the slot form ---------------------------------------------------------

// The model, its Split figures and the slot of every control its mapping
// reads, found once per design. Binding allocates; reading does not.
class OctetSettingsBinding {
 public:
  OctetSettingsBinding() = default;
  OctetSettingsBinding(const EngineDesign& design, const TrimmedSlots& slots);

  OctetFamilyModel model() const { return model_; }
  const SplitFigures& figures() const { return figures_; }
  std::span<const std::optional<std::size_t>> sources() const { return sources_; }

 private:
  OctetFamilyModel model_ = OctetFamilyModel::Octet;
  SplitFigures figures_;
  OctetReadSources sources_;
};

// Equal to the map form under the values the slots were refreshed from.
OctetSettings octet_settings(const OctetSettingsBinding& binding, const TrimmedSlots& values);

}  // namespace engine
