#pragma once
// The Table model: up to sixteen voice slots taken in rotation (poly) or
// slot 0 retuned in place (mono, with legato), HOLD keeping released keys
// sounding, the master volume and the output clamp.
//
// The slots, the key lists and the wave bank are all in place once the
// model is made: the slots live in a list reserved for every slot a stated
// voice count can ask for, each voice is a plain record written over in
// place, and the key lists are reserved for every MIDI key, so notes and
// blocks on the audio thread allocate nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/src/models/core/model.h"
#include "engine/src/models/table/table_settings.h"
#include "engine/src/models/table/table_voice.h"

namespace engine {

// The rate a voice starts at before any note brought a usable one.
inline constexpr double kTableDefaultRate = 44100.0;
// Every note the dispatcher sends plays at this velocity.
inline constexpr double kTableVelocity = 100.0 / 127.0;
inline constexpr std::size_t kTableKeyRoom = 128;

struct TableState {
  std::vector<std::optional<TableVoice>> slots;
  std::vector<double> held;       // keys down, oldest first, each once
  std::vector<double> sustained;  // released while HOLD was on, each once
  std::uint64_t next_voice = 0;   // the slot the next poly note takes
  std::uint64_t note_count = 0;   // note-ons so far
  double sample_rate = 0.0;       // the last usable rate a note brought; 0 reads as 44,100
};

class TableModel final : public Model {
 public:
  TableModel(const EngineDesign& design, const TrimmedSlots& values);

  void note_on(ModelContext& context, double note, double sample_rate, bool accent) override;
  void note_off(ModelContext& context, double note) override;
  void all_notes_off(ModelContext& context) override;
  std::uint64_t active_voices(const EngineCore& core) const override;
  bool reads_slots_only() const override { return true; }
  void render(ModelContext& context, const RenderPass& pass) override;

  TableState state;

 private:
  TableSettings settings_of(const ModelContext& context) const;
  void fit_slots(const TableSettings& settings);
  void release_note(double note);
  double rate() const { return state.sample_rate > 0.0 ? state.sample_rate : kTableDefaultRate; }

  TableSettingsBinding binding_;
};

}  // namespace engine
