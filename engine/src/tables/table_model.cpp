/*
 * Turns the figures a manual states, and the things it leaves open, into a list of controls whose
 * notes say whose numbers they carry. table_controls drives the work: it gathers the stated
 * figures through table_specs, which asks stated_spec for each one with a fallback, then walks
 * kTableRows and makes one Control per row. Two rows, wave and reference_pitch, can take numbers
 * from the manual; the others keep the table's figures and at most gain a clause about the
 * manual's unknowns. The finished rows go to place_table in one batch. duophonic_stated stands
 * apart from that path and looks up one number by both key and unit word. Nothing is remembered
 * between calls, since the tables are compile-time constants.
 */
#include "engine/src/tables/table_model.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/src/controls/control_edits.h"
#include "engine/src/controls/manual_text.h"
#include "engine/src/documents/name_helpers.h"

namespace engine {
namespace {

using namespace std::string_view_literals;

// Opens the note of each row that keeps the engine's figures; a wave or reference_pitch row that
// takes a stated figure gets a note opening with the manual's claim instead.
constexpr std::string_view kTableOwn = "the engine's own";

// The wave knob's starting position; a smaller stated full scale wins.
constexpr double kTableWaveStart = 27;

// Every row's figures are the engine's; a row with an unknowns key says
// whether the manual leaves that part of the instrument open.
struct TableRow {
  // table_controls compares this text to pick the rows that need special treatment, so it is more
  // than a caption.
  std::string_view name;
  std::string_view label;
  std::string_view unit;
  std::string_view unknown;  // empty: the row reports on no unknown
  double min;
  // In a row counted in positions this is the number of the last position, not the count: eight
  // tables give 7. It has to agree with the list in the row's help text.
  double max;
  double default_value;
  // May contain a word from kTablePlaceholders, which table_help expands before the text reaches a
  // note.
  std::string_view help;
};

// The choice rows name their positions through these words, so the lists
// are written once.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kTablePlaceholders{{
    {"MODES", "positions (0, Poly; 1, Mono)"},
    {"TABLES", "positions (0, Sweep; 1, Pulse; 2, Saw; 3, Glass; 4, Organ; 5, Voice; 6, Bell; 7, Digital)"},
    {"LFO_SHAPES", "positions (0, Tri; 1, Sqr; 2, Saw; 3, S&H)"},
    {"SLOPES", "positions (0, 12 dB; 1, 24 dB)"},
}};

// The order here is the order in which the controls are built. Renaming wave, reference_pitch,
// bend, mod_wheel or volume still compiles but silently switches off that row's branch in
// table_controls. The twelve envelope rows share the key "ADSR", so they all report the same entry
// of the unknowns.
constexpr auto kTableRows = std::to_array<TableRow>({
    {"voice_mode", "VOICE MODE", "positions", "voice allocation", 0, 1, 0,
     "MODES: the keys are taken in turn by eight voices (Poly), or one voice plays the key struck last (Mono)"},
    {"legato", "LEGATO", "positions", "voice allocation", 0, 1, 1,
     "positions (0, Off; 1, On): in Mono, a key struck while another is held restarts the envelopes (Off), or "
     "the voice moves to the new pitch and its envelopes run on (On)"},
    {"hold", "HOLD", "positions", "voice allocation", 0, 1, 0,
     "positions (0, Off; 1, On): released keys sound on until the hold is let go"},
    {"wave", "WAVE", "waves", "", 0, 63, kTableWaveStart,
     "the position in the table of 64 waves, 0 to 63; a position between two waves is the interpolation of its "
     "neighbours, so a sweep has no step in it; wave 0 is a single sine and the spectrum widens as the wave "
     "rises"},
    {"table", "TABLE", "positions", "", 0, 7, 3,
     "TABLES: the set of waves the wave knob moves through; the fourth, Glass, follows the drawing's own recipe "
     "and the other seven are the engine's, since the manual prints only the count of its waveforms (page 26)"},
    {"detune", "DETUNE", "cents", "oscillator pitch", -100, 100, 12,
     "how far the second oscillator of each voice's pair is tuned from the first, in cents"},
    {"tune", "TUNE", "cents", "oscillator pitch", -100, 100, 0, "the fine tuning of every voice, in cents"},
    {"osc_level", "OSCILLATOR LEVEL", "0 to 1", "", 0, 1, 0.8, "the level of the oscillator pair in the voice's mix"},
    {"sub_level", "SUB LEVEL", "0 to 1", "", 0, 1, 0.38,
     "the level of a square one octave below the note in the voice's mix, a source the engine adds"},
    {"noise_level", "NOISE LEVEL", "0 to 1", "", 0, 1, 0.06, "the level of white noise in the voice's mix"},
    {"wave_env", "WAVE ENVELOPE", "-1 to 1", "", -1, 1, 0.45,
     "how far the wave envelope moves the wave position: the whole table up at one and down at minus one"},
    {"wave_lfo", "WAVE LFO", "0 to 1", "", 0, 1, 0.22,
     "how far the LFO sweeps the wave position: half the table either way at one"},
    {"cutoff", "FILTER CUTOFF", "Hz", "filter cutoff", 20, 20000, 1800, "the low-pass filter's cutoff frequency"},
    {"resonance", "FILTER RESONANCE", "0 to 1", "filter resonance", 0, 1, 0.34,
     "the filter's feedback: the top is just short of self-oscillation, the setting the manual trims the "
     "resonance to (\"directly before self-oscillation\", page 3), so a silent input stays silent at one"},
    {"filter_env", "FILTER ENVELOPE", "-1 to 1", "", -1, 1, 0.5,
     "how far the filter envelope moves the cutoff: five octaves up at one and down at minus one"},
    {"key_follow", "KEY FOLLOW", "0 to 1", "", 0, 1, 0.5,
     "how far the cutoff follows the key: an octave for each octave at one"},
    {"vel_cutoff", "VELOCITY TO CUTOFF", "0 to 1", "", 0, 1, 0.4,
     "how far a key's velocity opens the cutoff: two octaves for the hardest key at one"},
    {"drive", "FILTER DRIVE", "0 to 1", "", 0, 1, 0.18,
     "how hard the voice's mix drives the filter's input: clean at zero, softly clipped toward one"},
    {"slope", "FILTER SLOPE", "positions", "", 0, 1, 1, "SLOPES: the filter's steepness, two poles or four"},
    {"env_invert", "ENVELOPE INVERT", "positions", "", 0, 1, 0,
     "positions (0, Normal; 1, Inverted): the filter envelope opens the cutoff, or closes it"},
    {"res_env", "RESONANCE ENVELOPE", "-1 to 1", "", -1, 1, 0,
     "how far the resonance envelope moves the resonance: its whole span up at one and down at minus one"},
    {"amp_a", "AMP ENVELOPE ATTACK", "s", "ADSR", 0.001, 20, 0.12,
     "the amplifier envelope's attack: the time to rise to full level after a key goes down"},
    {"amp_d", "AMP ENVELOPE DECAY", "s", "ADSR", 0.001, 20, 0.7,
     "the amplifier envelope's decay: the time to fall from full level to the sustain"},
    {"amp_s", "AMP ENVELOPE SUSTAIN", "0 to 1", "ADSR", 0, 1, 0.8,
     "the amplifier envelope's sustain: the level held while the key is down"},
    {"amp_r", "AMP ENVELOPE RELEASE", "s", "ADSR", 0.001, 20, 0.9,
     "the amplifier envelope's release: the time to fall to silence after the key goes up"},
    {"filt_a", "FILTER ENVELOPE ATTACK", "s", "ADSR", 0.001, 20, 0.02,
     "the filter envelope's attack: the time to rise to full level after a key goes down"},
    {"filt_d", "FILTER ENVELOPE DECAY", "s", "ADSR", 0.001, 20, 0.7,
     "the filter envelope's decay: the time to fall from full level to the sustain"},
    {"filt_s", "FILTER ENVELOPE SUSTAIN", "0 to 1", "ADSR", 0, 1, 0.45,
     "the filter envelope's sustain: the level held while the key is down"},
    {"filt_r", "FILTER ENVELOPE RELEASE", "s", "ADSR", 0.001, 20, 1.1,
     "the filter envelope's release: the time to fall to zero after the key goes up"},
    {"wave_a", "WAVE ENVELOPE ATTACK", "s", "ADSR", 0.001, 20, 0.6,
     "the wave envelope's attack: the time to rise to full level after a key goes down"},
    {"wave_d", "WAVE ENVELOPE DECAY", "s", "ADSR", 0.001, 20, 0.7,
     "the wave envelope's decay: the time to fall from full level to the sustain"},
    {"wave_s", "WAVE ENVELOPE SUSTAIN", "0 to 1", "ADSR", 0, 1, 0.45,
     "the wave envelope's sustain: the level held while the key is down"},
    {"wave_r", "WAVE ENVELOPE RELEASE", "s", "ADSR", 0.001, 20, 1.1,
     "the wave envelope's release: the time to fall to zero after the key goes up"},
    {"lfo_rate", "LFO RATE", "Hz", "", 0.05, 40, 4.1, "the low-frequency oscillator's rate"},
    {"lfo_depth", "LFO DEPTH", "0 to 1", "", 0, 1, 0.3,
     "how far the LFO moves the oscillators' pitch: a semitone either way at one"},
    {"lfo_delay", "LFO DELAY", "s", "", 0, 5, 0.18, "the time the LFO takes to fade in after a key goes down"},
    {"lfo_shape", "LFO SHAPE", "positions", "", 0, 3, 2,
     "LFO_SHAPES: the LFO's wave, the sample and hold stepping to a new random level each cycle"},
    {"bend", "PITCH WHEEL", "position", "pitch-wheel", -1, 1, 0,
     "the pitch wheel's position: the full bend range up at one and down at minus one"},
    {"bend_range", "BEND RANGE", "semitones", "pitch-wheel", 0, 12, 2, "the pitch wheel's full span in semitones"},
    {"mod_wheel", "MODULATION WHEEL", "position", "modulation-wheel", 0, 1, 0,
     "the modulation wheel's position: how much of the LFO's depth reaches the voices"},
    {"volume", "VOLUME", "dB", "Master Volume", -60, 6, -5, "the instrument's output level in decibels"},
    {"reference_pitch", "PITCH REFERENCE", "Hz", "", 20, 2000, 440,
     "the pitch the A key sounds; the manual states 440 Hz (page 3) and no range for it, so the range is the "
     "engine's own and only the stated value is used"},
});
// Adding or removing a row stops the build until kTableRowCount is changed to match.
static_assert(kTableRows.size() == kTableRowCount);

// The shortest decimal that reads back as the same double: 440, 63, 0.5.
std::string table_number_text(double value) {
  // The longest shortest-form double takes 24 characters, as in -2.2250738585072014e-308, so 32
  // are enough and the "0" below is only a guard.
  std::array<char, 32> text{};
  const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{}) return "0";
  // to_chars writes no terminating zero, so the length has to come from the end pointer it
  // returns.
  return std::string(text.data(), end);
}

// Expands the placeholder words in a help text: "SLOPES: the filter's steepness" becomes
// "positions (0, 12 dB; 1, 24 dB): the filter's steepness". The match is case-sensitive and not
// bound to the start, so a placeholder written in capitals anywhere in a help text is replaced.
std::string table_help(std::string_view help) {
  std::string out(help);
  for (const auto& [word, positions] : kTablePlaceholders) {
    // The search resumes behind the inserted list, so inserted text is not scanned again for the
    // same word and the loop ends even if a list should come to contain its own placeholder.
    for (std::size_t at = out.find(word); at != std::string::npos; at = out.find(word, at + positions.size())) {
      out.replace(at, word.size(), positions);
    }
  }
  return out;
}

// The page clause of an unknown: its whole-number pages, or nothing.
std::string table_unknown_pages(const nlohmann::json& entry) {
  const auto pages = entry.find("pages");
  // A missing "pages" or one that is not an array gives no clause rather than an error, as the
  // pages are an extra to the name.
  if (pages == entry.end() || !pages->is_array()) return {};
  std::string out;
  for (const nlohmann::json& page : *pages) {
    // Fractions, strings and nulls are passed over: [3, "cover", 7] gives " (page 3, 7)", and a
    // list with no whole number gives an empty string. The clause brings its own leading space, so
    // the caller appends it directly.
    if (!page.is_number_integer() && !page.is_number_unsigned()) continue;
    if (!out.empty()) out += ", ";
    out += page.dump();
  }
  return out.empty() ? std::string() : " (page " + out + ")";
}

// Builds the tail of a row's note, starting with its own "; ". An empty key gives no tail, while a
// key that matches nothing gives a sentence saying so; the two cases must stay apart, or rows that
// report on no unknown would claim to have looked for one.
std::string table_unknowns_clause(std::string_view key, std::span<const nlohmann::json> unknowns) {
  if (key.empty()) return {};
  const std::string wanted = slugify(key);
  for (const nlohmann::json& entry : unknowns) {
    if (!entry.is_object()) continue;
    const auto name = entry.find("name");
    if (name == entry.end() || !name->is_string()) continue;
    // get_ref throws when the value is not a string, so the type check above has to come first.
    const std::string& written = name->get_ref<const std::string&>();
    // The key's slug need only occur somewhere inside the entry's slug, so an entry with a longer
    // name still answers. The first such entry in list order wins, and the note quotes its name as
    // the model wrote it.
    if (slugify(written).find(wanted) == std::string::npos) continue;
    return "; the model lists \"" + written + "\" among its unknowns" + table_unknown_pages(entry);
  }
  return "; the model names no \"" + std::string(key) + "\" among its unknowns, so this is the engine's alone";
}

// Makes the spec for a figure that was not found. It leaves found and pages at their defaults and
// puts the reason where a citation would stand, for example "the model states no voice count; the
// engine's own 8 voices is used".
StatedSpec table_unstated(std::string_view name, std::string_view unit, double fallback) {
  StatedSpec spec;
  spec.value = fallback;
  spec.name = name;
  spec.unit = unit;
  spec.text = "the model states no " + std::string(name) + "; the engine's own " + table_number_text(fallback) +
              " " + std::string(unit) + " is used";
  return spec;
}

// The leading number: the first digit and the digits and points after it.
std::optional<double> table_leading_number(std::string_view text) {
  // Words before the first digit are skipped, so "about 12.5 V" gives 12.5. Text without a digit
  // gives no number.
  const std::size_t first = text.find_first_of("0123456789");
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t last = text.find_first_not_of("0123456789.", first);
  const std::string_view digits = text.substr(first, last == std::string_view::npos ? text.npos : last - first);
  double value = 0.0;
  // Parsing stops at a second point, so "1.2.3" gives 1.2, and the unread rest is ignored. A
  // number too large for a double reports an error and counts as none.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc{} || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

// Finds the first usable figure for a list of keys given in order of preference, or falls back to
// the engine's value. The returned name and unit are the caller's, while the value, pages and
// citation come from the figure.
StatedSpec stated_spec(std::span<const StatedFigure> figures, std::string_view name, std::string_view unit,
                       std::span<const std::string_view> keys, double fallback) {
  // Keys are the outer loop so that their order outranks the order of the figures: a figure
  // matching "reference tuning frequency" wins over an earlier one that matches only "reference
  // tuning". Matching all the keys at once would lose that preference.
  for (const std::string_view key : keys) {
    const std::array<std::string_view, 1> one{key};
    const std::vector<std::string> one_slugs = figure_key_slugs(one);
    for (const StatedFigure& figure : figures) {
      if (!figure_matches_slugs(one_slugs, figure)) continue;
      // An overflowing figure states nothing the engine could use.
      const std::optional<double> number = first_number(figure.value);
      // A matching figure without a usable number does not end the search; a later figure, or the
      // next key, can still supply one. The values that leave here as found are therefore finite.
      if (!number || !std::isfinite(*number)) continue;
      StatedSpec spec;
      spec.value = *number;
      spec.pages = figure.pages;
      spec.text = manual_citation(figure);
      spec.name = name;
      spec.unit = unit;
      spec.found = true;
      return spec;
    }
  }
  return table_unstated(name, unit, fallback);
}

// Collects the five figures, each with its fallback, so every member holds a usable value whether
// or not the manual states it.
TableSpecs table_specs(std::span<const StatedFigure> figures) {
  constexpr auto kVoices = std::to_array({"voice count"sv});
  constexpr auto kOscillators = std::to_array({"digital dual oscillator count"sv});
  constexpr auto kResolution = std::to_array({"voice D/A converter resolution"sv});
  constexpr auto kTuning = std::to_array({"reference tuning frequency"sv, "reference tuning"sv});
  constexpr auto kFullScale = std::to_array({"analog control full-scale value"sv, "full-clockwise analog value"sv});
  constexpr std::string_view kFullScaleName = "analog control full-scale value";
  constexpr std::string_view kFullScaleUnit = "display value";
  constexpr double kFullScaleFallback = 63;
  // The initialisers are positional and must keep the order of the members of TableSpecs.
  TableSpecs specs{
      stated_spec(figures, "voice count", "voices", kVoices, 8),
      stated_spec(figures, "digital dual oscillator count", "oscillators", kOscillators, 8),
      stated_spec(figures, "voice D/A converter resolution", "bit", kResolution, 12),
      stated_spec(figures, "reference tuning frequency", "Hz", kTuning, 440),
      stated_spec(figures, kFullScaleName, kFullScaleUnit, kFullScale, kFullScaleFallback),
  };
  // A panel reads up from zero: a negative full scale would give a span
  // whose top is below its bottom.
  if (specs.full_scale.value < 0) {
    // Replacing the whole spec, not just its value, also drops the pages and citation of the
    // refused figure, so the 63 is not credited to a manual page. Zero passes the test and is
    // kept.
    specs.full_scale = table_unstated(kFullScaleName, kFullScaleUnit, kFullScaleFallback);
  }
  return specs;
}

// Returns the number of the first figure that matches the key and whose unit contains the given
// word; a figure without a unit is skipped. The unit test keeps apart figures that share a key but
// measure different things.
std::optional<double> duophonic_stated(std::span<const StatedFigure> figures, std::string_view key,
                                       std::string_view unit_word) {
  const std::array<std::string_view, 1> keys{key};
  const std::string wanted = slugify(unit_word);
  const std::vector<std::string> keys_slugs = figure_key_slugs(keys);
  for (const StatedFigure& figure : figures) {
    if (!figure_matches_slugs(keys_slugs, figure)) continue;
    if (!figure.unit || slugify(*figure.unit).find(wanted) == std::string::npos) continue;
    // The first match decides: if its text holds no number the result is empty, and later figures
    // are not tried, unlike in stated_spec.
    return table_leading_number(figure.value);
  }
  return std::nullopt;
}

void table_controls(std::vector<Control>& controls, std::span<const StatedFigure> figures,
                    std::span<const nlohmann::json> unknowns) {
  const TableSpecs specs = table_specs(figures);
  // This reference and the next point into specs, which must stay alive for the whole loop.
  const StatedSpec& scale = specs.full_scale;
  const StatedSpec& tuning = specs.reference_tuning;
  const std::string own(kTableOwn);

  std::vector<Control> rows;
  rows.reserve(kTableRows.size());
  for (const TableRow& row : kTableRows) {
    const std::string help = table_help(row.help);
    // The branches for wave and reference_pitch replace this note and rebuild it from help alone.
    // Both rows have an empty unknown key, so no clause is lost; giving either one a key would
    // need the clause added there too.
    std::string note = own + ": " + help + table_unknowns_clause(row.unknown, unknowns);
    Control control = Control::with_note(std::string(row.name), std::string(row.label), row.min, row.max,
                                         row.default_value, row.unit, note);
    if (row.name == "wave") {
      control.max = scale.value;
      // The start is capped so that it stays inside the range: a stated full scale of 10 gives 0
      // to 10 starting at 10, while 127 gives 0 to 127 starting at 27.
      control.default_value = std::min(kTableWaveStart, scale.value);
      if (scale.found) {
        // Only the range is marked as the manual's, because the starting position remains the
        // engine's choice.
        control.range_from_manual = true;
        control.pages = scale.pages;
        control.source = scale.text;
        control.note = "the range is the manual's: the analog panel's controls read 0 to " +
                       table_number_text(scale.value) + " (" + pages_phrase(scale.pages) +
                       "), and the wave knob runs the same span; the table and its waves are the engine's own, "
                       "since the manual prints no wave data. " +
                       help;
      } else {
        // The 63 is written out in this text, so it has to change together with kFullScaleFallback
        // in table_specs and the range in the wave row.
        control.note = own + ": the model states no analog full scale, so the range is the engine's own 0 to 63, "
                             "not the manual's; " +
                       help;
      }
    } else if (row.name == "reference_pitch") {
      // A tuning outside the span would start the control beyond its ends.
      if (tuning.found && tuning.value >= row.min && tuning.value <= row.max) {
        // Only the starting value comes from the manual; the span stays the row's 20 to 2000 Hz,
        // with both ends accepted. In the other branch the control keeps the row's 440.
        control.default_value = tuning.value;
        control.default_from_manual = true;
        control.pages = tuning.pages;
        control.source = tuning.text;
        control.note = "the starting value is the manual's: " + table_number_text(tuning.value) + " Hz (" +
                       pages_phrase(tuning.pages) + "); " + help;
      } else {
        control.note = own + ": the model states no reference tuning, so 440 Hz is the engine's own; " + help;
      }
    } else if (row.name == "bend" || row.name == "mod_wheel") {
      // This remark is appended rather than assigned, so the clause about the unknowns stays in
      // the note; the volume branch does the same.
      control.note += " (a wheel's position is a gesture rather than part of a sound, so the instrument's stored "
                      "programs do not hold it: the engine's own choice)";
    } else if (row.name == "volume") {
      control.note += " (the manual says the Master volume's and Basis adjustments \"cannot be stored in "
                      "memory\", page 7: a program does not hold this control)";
    }
    rows.push_back(std::move(control));
  }
  // The caller's list is first touched here, once all the rows are complete.
  place_table(controls, std::move(rows));
}

}  // namespace engine
