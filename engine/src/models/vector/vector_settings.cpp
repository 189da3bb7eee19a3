/*
 * Turns control values into one settings record and reads two figures from the manual's text. Both
 * forms of the settings gather the raw numbers into an array in the order of a single name table,
 * then share one routine that bounds and converts everything outside the oscillators and
 * envelopes. They differ in where the numbers come from: the map form looks each control up by
 * name, while the slot form uses indices a binding found beforehand. The manual readers take the
 * first value that fits and fall back to a default.
 */
#include "engine/src/models/vector/vector_settings.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/saturating.h"
#include "engine/src/controls/manual_text.h"
#include "engine/src/design/param_readers.h"
#include "engine/src/documents/name_helpers.h"
#include "engine/src/dsp/numeric_conversions.h"

namespace engine {
namespace {

// The oscillators' four words each, then both envelopes' four stages, then
// the rest, each group in the order the indices below name.
constexpr std::array<std::string_view, kVectorControlCount> kVectorControlNames = {
    "osc_a_wave", "osc_a_coarse", "osc_a_fine", "osc_a_level",  //
    "osc_b_wave", "osc_b_coarse", "osc_b_fine", "osc_b_level",  //
    "osc_c_wave", "osc_c_coarse", "osc_c_fine", "osc_c_level",  //
    "osc_d_wave", "osc_d_coarse", "osc_d_fine", "osc_d_level",  //
    "feg_a",      "feg_d",        "feg_s",      "feg_r",        //
    "aeg_a",      "aeg_d",        "aeg_s",      "aeg_r",        //
    "vec_x",      "vec_y",        "vcf_cut",    "vcf_res",    "vcf_env",    "vcf_key",
    "volume",     "bend",         "bend_range", "mod",        "tuning",     //
    "venv_x1",    "venv_y1",      "venv_x2",    "venv_y2",    "venv_x3",    "venv_y3",
    "venv_x4",    "venv_y4",      "venv_x5",    "venv_y5",    //
    "venv_rate",  "venv_depth",   "venv_dir",   "venv_mode",  "venv_loop",  "venv_hold",
    "lfo_wave",   "lfo_rate",     "lfo_depth",  "lfo_delay",  "lfo_pitch",  "lfo_filter",
    "lfo_vec",    "chorus_on",    "voice_mode"};

// Offsets into the name table: the oscillators fill 0 to 15, the filter envelope starts at 16, the
// amplitude envelope at 20 and the rest at 24. A change to the table's layout has to be matched
// here.
constexpr std::size_t kVectorOscWords = 4;
constexpr std::size_t kVectorEnvelopesAt = kVectorOscCount * kVectorOscWords;
constexpr std::size_t kVectorRestAt = kVectorEnvelopesAt + 8;
constexpr std::string_view kVectorOscLetters[kVectorOscCount] = {"a", "b", "c", "d"};

using VectorRaw = std::array<double, kVectorControlCount>;

// `at` is the index of the oscillator's wave word; for the third oscillator it is 8, with coarse,
// fine and level at 9 to 11. Fine is passed on unbounded.
VectorOsc vector_osc_of(const VectorRaw& raw, std::size_t at) {
  return VectorOsc{read_position(raw[at], 0, 31), round_half_away(raw[at + 1]), raw[at + 2],
                           clamp_to(raw[at + 3], 0.0, 1.0)};
}

VectorAdsr vector_adsr_of(const VectorRaw& raw, std::size_t at) {
  return VectorAdsr{raw[at], raw[at + 1], clamp_to(raw[at + 2], 0.0, 1.0), raw[at + 3]};
}

// Everything but the oscillators and the envelopes, which the map form
// takes from the group readers.
VectorSettings vector_rest_of(const VectorRaw& raw) {
  // A cursor walks the array, so the statements below must stay in the order of the name table. A
  // field added, dropped or moved in one place alone would shift every later field onto its
  // neighbour's value.
  VectorSettings s;
  std::size_t at = kVectorRestAt;
  const auto next = [&]() { return raw[at++]; };
  const auto unit = [&]() { return clamp_to(next(), 0.0, 1.0); };
  s.vec_x = unit();
  s.vec_y = unit();
  s.vcf_cut = next();
  s.vcf_res = unit();
  s.vcf_env = unit();
  s.vcf_key = unit();
  s.volume = unit();
  s.bend = clamp_to(next(), -1.0, 1.0);
  s.bend_range = next();
  s.mod_wheel = unit();
  s.tuning = next();
  for (VectorPoint& point : s.points) {
    point.x = unit();
    point.y = unit();
  }
  // The floor keeps render from dividing by 0 when it works out the envelope's step, and fmax also
  // turns a NaN into 0.001.
  s.venv_rate = std::fmax(next(), 0.001);
  s.venv_depth = unit();
  s.venv_dir = read_position(next(), 0, 2);
  s.venv_mode = read_position(next(), 0, 2);
  s.venv_loop = read_flag(next());
  s.venv_hold = read_flag(next());
  s.lfo_wave = read_position(next(), 0, 3);
  s.lfo_rate = next();
  s.lfo_depth = clamp_to(next(), -1.0, 1.0);
  s.lfo_delay = next();
  s.lfo_pitch = read_flag(next());
  s.lfo_filter = read_flag(next());
  s.lfo_vec = read_flag(next());
  s.chorus_on = read_flag(next());
  // Mono at 1 or more, as the note-off reads it.
  s.mono = round_half_away(next()) >= 1.0;
  return s;
}

bool vector_holds(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

std::span<const std::string_view, kVectorControlCount> vector_control_names() {
  return kVectorControlNames;
}

VectorSettings vector_settings(const EngineDesign& design, const ControlValues& values) {
  VectorRaw raw{};
  for (std::size_t i = 0; i < kVectorControlCount; ++i) {
    raw[i] = control_value(design.controls, kVectorControlNames[i], values);
  }
  VectorSettings s = vector_rest_of(raw);
  const ReaderDesign reader = reader_view(design);
  // The group readers supply their own conversions here, so a change to them must be mirrored in
  // vector_osc_of and vector_adsr_of to keep the two forms equal.
  for (std::size_t i = 0; i < kVectorOscCount; ++i) {
    const VectorOscSettings o = read_vector_osc(reader, values, kVectorOscLetters[i]);
    s.osc[i] = VectorOsc{o.wave, o.coarse, o.fine, o.level};
  }
  const auto adsr = [&](std::string_view prefix) {
    const AdsrSettings a = read_adsr_vector(reader, values, prefix);
    return VectorAdsr{a.attack, a.decay, a.sustain, a.release};
  };
  s.feg = adsr("feg");
  s.aeg = adsr("aeg");
  return s;
}

// The lookups by name happen once, here. A control without a slot leaves an empty entry, which is
// handed on as it is when the values are read.
VectorSettingsBinding::VectorSettingsBinding(const TrimmedSlots& slots) {
  for (std::size_t i = 0; i < kVectorControlCount; ++i) sources_[i] = slots.slot(kVectorControlNames[i]);
}

VectorSettings vector_settings(const VectorSettingsBinding& binding, const TrimmedSlots& values) {
  VectorRaw raw{};
  const auto sources = binding.sources();
  for (std::size_t i = 0; i < kVectorControlCount; ++i) raw[i] = values.value(sources[i]);
  VectorSettings s = vector_rest_of(raw);
  // The index times four gives each oscillator's first word: 0, 4, 8 and 12.
  for (std::size_t i = 0; i < kVectorOscCount; ++i) s.osc[i] = vector_osc_of(raw, i * kVectorOscWords);
  s.feg = vector_adsr_of(raw, kVectorEnvelopesAt);
  s.aeg = vector_adsr_of(raw, kVectorEnvelopesAt + 4);
  return s;
}

bool value_mentions_all(const ModelValue& value, std::span<const std::string_view> words) {
  // Name and block name are joined before the search, so one word may come from each, in either
  // order. The test is for a substring, so a word inside a longer one counts as well.
  std::string joined = value.name;
  joined += ' ';
  joined += value.applies_to.value_or("");
  const std::string slug = slugify(joined);
  return std::ranges::all_of(words, [&](std::string_view word) {
    return vector_holds(slug, slugify(word));
  });
}

std::uint64_t vector_voice_limit(const ManualModel& manual) {
  constexpr std::string_view kWords[] = {"voice", "count"};
  for (const ModelValue& value : manual.values) {
    if (!value_mentions_all(value, kWords)) continue;
    const std::optional<double> number = first_number(value.value);
    // The first value that names both words settles the matter: without a number it gives the
    // default, and later values are not tried.
    if (!number) return kVectorDefaultVoices;
    const std::uint64_t count = common::saturating_nearest<std::uint64_t>(*number);
    // The upper bound matters to the model, whose voice list and pan table are sized for
    // kVectorMaxVoices. A stated 32 becomes 16 and a 0 becomes 1.
    return std::clamp<std::uint64_t>(count, 1, kVectorMaxVoices);
  }
  return kVectorDefaultVoices;
}

double parse_frequency_reading(const ManualModel& manual) {
  constexpr std::string_view kWords[] = {"chorus", "cutoff"};
  for (const ModelValue& value : manual.values) {
    std::string text = value.value;
    // Lower-cased so that the unit is found in any capitals, as in "kHz" or "KHZ".
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const bool khz = vector_holds(text, "khz");
    // "khz" and "mhz" both contain "hz", so the last test lets kilohertz through and megahertz
    // needs a test of its own. A value without a unit is passed over and the search goes on.
    if (!value_mentions_all(value, kWords) || vector_holds(text, "mhz") || !vector_holds(text, "hz")) {
      continue;
    }
    const std::optional<double> number = first_number(text);
    // Once a value has the words and the unit, a missing, zero, negative or NaN number ends the
    // search with the default.
    if (!number || !(*number > 0.0)) return kVectorDefaultChorusCutoff;
    // "7 kHz" gives 7,000, while "150 Hz" is raised to 200.
    return clamp_to(khz ? *number * 1000.0 : *number, 200.0, 20000.0);
  }
  return kVectorDefaultChorusCutoff;
}

}  // namespace engine
