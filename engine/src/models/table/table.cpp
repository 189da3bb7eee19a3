/*
 * Assigns notes to a set of voice slots, mixes them into the left buffer and frees the slots once
 * they fade. Note events edit the key lists and the slots; render then applies a released HOLD,
 * has the gathered voices rendered together and applies the volume. Events and render both size
 * the slots from the current settings, so a changed voice count takes effect at whichever comes
 * first. Voice counts must be at least 1, since slot 0 and the rotation depend on it.
 */
#include "engine/src/models/table/table.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/src/design/design_queries.h"
#include "engine/src/models/table/table_wave.h"

namespace engine {
namespace {

// A released voice is freed once it is this quiet and has rendered more
// than 63 samples since its last start.
constexpr double kTableSilentLevel = 0.0001;
constexpr std::uint64_t kTableShortestLife = 63;
// At or below this the gain is exactly 0 rather than the 0.001 the formula would give.
constexpr double kTableMutedVolume = -60.0;  // dB

bool table_contains(const std::vector<double>& list, double note) {
  return std::find(list.begin(), list.end(), note) != list.end();
}

}  // namespace

TableModel::TableModel(const EngineDesign& design, const TrimmedSlots& values) : binding_(design, values) {
  // The first voice of any Table must not build the wave bank on the audio
  // thread (or wait there for another engine building it).
  (void)table_harmonic_rows();
  state.slots.reserve(kTableMostVoices);
  state.held.reserve(kTableKeyRoom);
  state.sustained.reserve(kTableKeyRoom);
}

TableSettings TableModel::settings_of(const ModelContext& context) const {
  return table_settings(binding_, context.core.values);
}

// Shrinking drops the voices in the removed slots at once. The rotation is wrapped into the new
// count: going from 8 to 4 slots with slot 6 next continues at slot 2.
void TableModel::fit_slots(const TableSettings& settings) {
  const auto voices = static_cast<std::size_t>(settings.voices);
  if (state.slots.size() != voices) {
    state.slots.resize(voices);
    state.next_voice %= settings.voices;
  }
}

// Releases all gated slots with this note, as repeated presses in poly mode can leave it in
// several.
void TableModel::release_note(double note) {
  for (std::optional<TableVoice>& slot : state.slots) {
    if (slot && slot->gate && slot->note == note) table_voice_release(*slot);
  }
}

void TableModel::note_on(ModelContext& context, double note, double sample_rate, bool /*accent*/) {
  // An unusable rate is ignored, and the last good one stays in force.
  if (sample_rate > 0.0 && std::isfinite(sample_rate)) state.sample_rate = sample_rate;
  const TableSettings s = settings_of(context);
  fit_slots(s);
  // A key pressed again is no longer just sustained, so switching HOLD off must not release it.
  remove_value(state.sustained, note);
  // Counted before the note is taken out, so pressing a key that is already listed counts as
  // overlapping.
  const std::size_t held_before = state.held.size();
  remove_value(state.held, note);
  // Re-adding at the end makes this the newest key, the one mono mode falls back to.
  state.held.push_back(note);
  state.note_count += 1;
  const double voice_rate = rate();

  if (s.mono) {
    std::optional<TableVoice>& slot = state.slots[0];
    if (slot && slot->gate) {
      slot->note = note;
      slot->velocity = kTableVelocity;
      // Legato needs another key down. A voice kept gated by HOLD alone, with no keys held, is
      // restarted.
      if (!(s.legato && held_before >= 1)) table_voice_restart(*slot);
    } else {
      slot = table_voice_init(note, voice_rate, s, 0, state.note_count, kTableVelocity);
    }
    return;
  }
  const std::uint64_t index = state.next_voice % s.voices;
  state.next_voice = index + 1 == s.voices ? 0 : index + 1;
  // Whatever the slot held is overwritten, even a voice still sounding.
  state.slots[static_cast<std::size_t>(index)] =
      table_voice_init(note, voice_rate, s, index, state.note_count, kTableVelocity);
}

void TableModel::note_off(ModelContext& context, double note) {
  const TableSettings s = settings_of(context);
  // Must come before the fallback below, so that held.back() is the newest of the remaining keys.
  remove_value(state.held, note);
  if (s.hold) {
    add_once(state.sustained, note);
    return;
  }
  // In poly mode, or when the last mono key goes up, there is no key to fall back to.
  if (!s.mono || state.held.empty()) {
    release_note(note);
    return;
  }
  if (state.slots.empty()) return;
  std::optional<TableVoice>& slot = state.slots[0];
  // With 60, 64 and 67 held and 67 sounding, releasing 67 returns to 64, while releasing 60
  // changes nothing audible.
  if (slot && slot->gate && slot->note == note) {
    slot->note = state.held.back();
    if (!s.legato) table_voice_restart(*slot);
  }
}

void TableModel::all_notes_off(ModelContext& context) {
  const TableSettings s = settings_of(context);
  for (const double note : state.held) {
    if (s.hold) {
      add_once(state.sustained, note);
    } else {
      release_note(note);
    }
  }
  state.held.clear();
  if (!s.hold) {
    for (const double note : state.sustained) release_note(note);
    state.sustained.clear();
  }
}

// Released voices count too, until render frees their slots.
std::uint64_t TableModel::active_voices(const EngineCore& /*core*/) const {
  return static_cast<std::uint64_t>(
      std::count_if(state.slots.begin(), state.slots.end(), [](const auto& slot) { return slot.has_value(); }));
}

void TableModel::render(ModelContext& context, const RenderPass& pass) {
  context.core.advance(pass.left.size(), pass.beats_per_sample);
  const TableSettings s = settings_of(context);
  fit_slots(s);
  if (!s.hold && !state.sustained.empty()) {
    for (const double note : state.sustained) {
      // Keys still physically down keep sounding when HOLD goes off.
      if (!table_contains(state.held, note)) release_note(note);
    }
    state.sustained.clear();
  }

  const std::span<float> block = pass.left;
  std::fill(block.begin(), block.end(), 0.0F);
  const EngineCore& core = context.core;
  std::array<TableVoice*, kTableMostVoices> sounding{};
  std::array<double, kTableMostVoices> note_hz{};
  std::size_t count = 0;
  for (std::optional<TableVoice>& slot : state.slots) {
    // The fixed arrays hold kTableMostVoices entries, and slots beyond that would be skipped.
    if (!slot || count == sounding.size()) continue;
    sounding[count] = &*slot;
    note_hz[count] = note_frequency(core.voice_binding, core.values, slot->note);
    count += 1;
  }
  table_voices_render(std::span<TableVoice* const>(sounding).first(count), std::span<const double>(note_hz).first(count),
                      s, block);
  for (std::optional<TableVoice>& slot : state.slots) {
    // Checked after rendering, so the level is that of this block's end. The negated comparison
    // also frees a voice whose level is NaN, and the age test spares one that has barely started.
    if (slot && !slot->gate && !(slot->amp_level > kTableSilentLevel) && slot->samples > kTableShortestLife) {
      slot.reset();
    }
  }

  // Decibels to a linear factor: -6 dB gives about 0.501.
  const double gain = s.volume <= kTableMutedVolume ? 0.0 : std::pow(10.0, s.volume / 20.0);
  for (float& x : block) x = std::clamp(static_cast<float>(static_cast<double>(x) * gain), -1.0F, 1.0F);
}

}  // namespace engine
