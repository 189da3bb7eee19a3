#include "engine/src/tables/strap.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/src/controls/control_edits.h"
#include "engine/src/controls/manual_figures.h"
#include "engine/src/controls/manual_text.h"
#include "engine/src/documents/name_helpers.h"
#include "engine/src/tables/static_rows.h"

namespace engine {
namespace {

using figure_text::number_text;

// How a row finds its figures.
enum class StrapRowKind : std::uint8_t {
  Unknown,         // the engine's figures; the manual's unknown named, when it lists one
  Stated,          // the range a "a ~ b" figure states, else the fall-back range
  VcoRange,        // the rows below are composed from the manual's records
  Transpose,
  Tuning,
  ReferencePitch,  // a copy of the design's own, when it holds one
  ArpMode,
  SeqSteps,
};

struct StrapRow {
  StrapRowKind kind = StrapRowKind::Unknown;
  // For a Stated row, min and max are the fall-backs; composed rows write
  // their notes themselves and leave the help empty.
  ControlRow row{};
  // Unknown: the text sought among the manual's unknowns, empty for none.
  std::string_view unknown{};
  // Stated: the names the figures are sought by (the first `searched_count`),
  // the unit family of their range and the quantity's word for the
  // fall-back texts.
  std::array<std::string_view, 2> searched{};
  std::size_t searched_count = 0;
  QuantityKind family = QuantityKind::Frequency;
  std::string_view term{};
};

constexpr StrapRow strap_unknown(ControlRow row, std::string_view unknown = {}) {
  return {StrapRowKind::Unknown, row, unknown};
}

constexpr StrapRow strap_stated(ControlRow row, QuantityKind family, std::string_view term,
                                std::string_view searched, std::string_view also_searched = {}) {
  return {StrapRowKind::Stated, row, {}, {searched, also_searched}, also_searched.empty() ? 1u : 2u, family, term};
}

constexpr StrapRow strap_composed(StrapRowKind kind, ControlRow row) { return {kind, row}; }

// In panel order: sources, the oscillator's switches, tune, LFO, filters,
// envelope, amplifier, portamento, bender, the key stack, the arpeggiator
// and the sequencer.
constexpr std::array<StrapRow, kStrapRowCount> kStrapRows{{
    strap_unknown({"saw_level", "SAW LEVEL", "0 to 1", 0, 1, 0.8, "the sawtooth's share of the source mixer"},
                  "level ranges"),
    strap_unknown({"pulse_level", "PULSE LEVEL", "0 to 1", 0, 1, 0.35, "the pulse's share of the source mixer"},
                  "level ranges"),
    strap_unknown(
        {"sub_level", "SUB LEVEL", "0 to 1", 0, 1, 0.7, "the sub-oscillator's share of the source mixer"},
        "sub-oscillator"),
    strap_unknown(
        {"noise_level", "NOISE LEVEL", "0 to 1", 0, 1, 0.06, "the white noise's share of the source mixer"},
        "noise-generator"),
    strap_unknown({"sub_mode", "SUB OCTAVE", "positions", 0, 2, 1,
                   "positions (0, -1; 1, -2; 2, -2P): the sub-oscillator is a divider locked to the oscillator's "
                   "cycle: a square one octave down (-1), a square two octaves down (-2) or a narrow pulse, a "
                   "quarter of a cycle high, two octaves down (-2P)"},
                  "sub-oscillator"),
    strap_stated({"pulse_width", "PULSE WIDTH", "0 to 1", 0, 0.5, 0.31,
                  "the share of the cycle the pulse is high (50 percent, a square, down to 0): with the source at "
                  "MAN it is the pulse's width; at LFO the LFO swings the width about it, at ENV the envelope "
                  "narrows it; the engine keeps a floor of 2 percent so the pulse never vanishes"},
                 QuantityKind::Percent, "pulse width modulation", "pulse width modulation"),
    strap_unknown({"pw_source", "PULSE WIDTH SOURCE", "positions", 0, 2, 1,
                   "positions (0, LFO; 1, MAN; 2, ENV): what sets the pulse width: the LFO swings it, the slider "
                   "holds it (manual), the envelope narrows it"}),
    strap_composed(StrapRowKind::VcoRange, {"vco_range", "VCO RANGE", "positions", 0, 3, 1, {}}),
    strap_composed(StrapRowKind::Transpose, {"transpose", "KEY TRANSPOSE", "positions", 0, 2, 1, {}}),
    strap_composed(StrapRowKind::Tuning, {"tuning", "MASTER TUNE", "cents", -50, 50, 0, {}}),
    strap_composed(StrapRowKind::ReferencePitch, {"reference_pitch", {}, {}, 0, 0, 0, {}}),
    strap_stated({"lfo_rate", "LFO/CLK RATE", "Hz", 0.1, 30, 5,
                  "the LFO's rate, and the clock's: one step of the arpeggiator or the sequencer is struck at each "
                  "cycle of it"},
                 QuantityKind::Frequency, "LFO/CLK rate", "lfo/clk rate", "clk rate"),
    strap_unknown({"lfo_wave", "LFO WAVE", "positions", 0, 2, 0,
                   "positions (0, TRI; 1, SQR; 2, RND): the LFO's wave, a triangle, a square or a random level taken "
                   "afresh at each clock pulse (the same levels every time, the engine draws no dice)"},
                  "LFO waveform"),
    strap_unknown({"lfo_pitch", "LFO TO PITCH", "0 to 1", 0, 1, 0.18,
                   "how far the LFO moves the oscillator's pitch: a semitone either way at one"},
                  "modulation-amount"),
    strap_unknown({"lfo_cutoff", "LFO TO FILTER", "0 to 1", 0, 1, 0.12,
                   "how far the LFO moves the low-pass cutoff: two octaves either way at one"},
                  "modulation-amount"),
    strap_unknown({"hpf_cut", "HIGH-PASS CUTOFF", "Hz", 20, 2000, 30,
                   "the high-pass filter's cutoff, a one-pole high-pass ahead of the low-pass: the notes name no "
                   "high-pass stage, the drawing has one"},
                  "VCF mode or slope"),
    strap_stated({"vcf_cut", "VCF CUTOFF", "Hz", 10, 20000, 700, "the low-pass filter's cutoff"}, QuantityKind::Frequency,
                 "cutoff frequency", "cutoff frequency"),
    strap_unknown({"resonance", "VCF RESONANCE", "0 to 1", 0, 1, 0.45,
                   "how much of the low-pass filter's output is fed back to its input, limited short of "
                   "self-oscillation"},
                  "resonance"),
    strap_unknown({"env_mod", "VCF ENVELOPE AMOUNT", "0 to 1", 0, 1, 0.6,
                   "how far the envelope moves the cutoff: five octaves at one"},
                  "ENV initial level"),
    strap_stated({"filter_key", "VCF KEY FOLLOW", "0 to 1", 0, 1, 0.5,
                  "how far the cutoff follows the key: at one, an octave of cutoff per octave of pitch above or "
                  "below middle C"},
                 QuantityKind::Percent, "key follow", "key follow"),
    strap_stated({"attack", "ENV ATTACK", "s", 0.0015, 4, 0.005, "the envelope's attack: the time to full"},
                 QuantityKind::Time,
                 "attack time", "attack time"),
    strap_stated({"decay", "ENV DECAY", "s", 0.002, 10, 0.35,
                  "the envelope's decay: the time to fall from full to a tenth on its way to the sustain"},
                 QuantityKind::Time, "decay time", "decay time"),
    strap_stated({"sustain", "ENV SUSTAIN", "0 to 1", 0, 1, 0.35,
                  "the level the envelope settles at while the key is held"},
                 QuantityKind::Percent, "sustain level", "sustain level"),
    strap_stated({"release", "ENV RELEASE", "s", 0.002, 10, 0.12,
                  "the envelope's release: the time to fall to a tenth after the key goes up"},
                 QuantityKind::Time, "release time", "release time"),
    strap_unknown({"env_trigger", "ENV TRIGGER", "positions", 0, 2, 1,
                   "positions (0, GATE; 1, G+T; 2, LFO): what strikes the envelope: GATE, a new gate only (a key "
                   "struck over a held key does not strike again); G+T, every new key and every clock step; LFO, "
                   "each LFO/CLK pulse while a key is held; the manual's page 3 names the GATE/TRIG (LFO) selection "
                   "and states no more"}),
    strap_unknown({"vca_mode", "VCA SOURCE", "positions", 0, 1, 0,
                   "positions (0, ENV; 1, GATE): what opens the amplifier: the envelope, or the gate alone (full "
                   "while a key is down and nothing after)"}),
    strap_unknown({"volume", "OUTPUT VOLUME", "0 to 1", 0, 1, 0.8,
                   "the output volume: the amplifier's gain, at nothing the voice is silent"},
                  "output volume"),
    strap_stated({"glide", "PORTAMENTO TIME", "s", 0, 5, 0.09,
                  "the time a key's pitch takes to arrive from the key before it, linearly in hertz"},
                 QuantityKind::Time, "portamento time", "portamento time"),
    strap_unknown({"glide_mode", "PORTAMENTO MODE", "positions", 0, 2, 0,
                   "positions (0, OFF; 1, ON; 2, AUTO): OFF, every key jumps to its pitch; ON, every key slides to "
                   "it; AUTO, a key slides only when it overlaps the one before (the notes state the portamento "
                   "time and no modes)"}),
    strap_unknown({"bend", "BENDER", "position", -1, 1, 0,
                   "the bender lever's position, centre at nothing: it bends the pitch by the bend range and springs "
                   "back to the centre when let go"},
                  "bender"),
    strap_unknown({"bend_pitch_depth", "BEND RANGE", "semitones", 0, 12, 2,
                   "how far the bender at its end moves the pitch; the drawing has no control for it"},
                  "bender"),
    strap_unknown({"hold", "HOLD", "positions", 0, 1, 0,
                   "with HOLD on, a key let go stays in the key stack (the arpeggio keeps it, the voice goes on "
                   "sounding) until HOLD is turned off"}),
    strap_composed(StrapRowKind::ArpMode, {"arp_mode", "ARPEGGIO", "positions", 0, 3, 0, {}}),
    strap_unknown({"seq_load", "SEQUENCER LOAD", "positions", 0, 1, 0,
                   "LOAD on (the manual's page 3 names LOAD and PLAY modes): the keys played are stored as steps of "
                   "the vrel's pattern, a step to a key; entry stops while RUN is on"}),
    strap_unknown({"seq_rest", "SEQUENCER REST", "positions", 0, 1, 0,
                   "REST, a momentary key: while LOAD is on it stores one rest (a step of value 0); the key says why "
                   "when LOAD is off or RUN is on"}),
    strap_unknown({"seq_tie", "SEQUENCER TIE", "positions", 0, 1, 0,
                   "TIE (the manual's LEGATO), a momentary key: while LOAD is on it stores one tie, the previous "
                   "note held through a step with no new strike (a step with slide set); the key says why when LOAD "
                   "is off or RUN is on"}),
    strap_unknown({"seq_run", "SEQUENCER RUN", "positions", 0, 1, 0,
                   "RUN (PLAY): the stored steps are played, one to each clock pulse, a rest letting the note go and "
                   "a tie holding it with no new strike, over and over"}),
    // Its range tops out at the length the manual states, else at 100.
    strap_composed(StrapRowKind::SeqSteps, {"seq_steps", "SEQUENCE LENGTH", "steps", 1, 100, 100, {}}),
}};

constexpr auto kStrapControlRows = [] {
  std::array<ControlRow, kStrapRowCount> rows{};
  std::ranges::transform(kStrapRows, rows.begin(), &StrapRow::row);
  return rows;
}();
static_assert(rows_in_order(kStrapControlRows));

constexpr auto kStrapRowNames = row_names(kStrapControlRows);

// ---- the composed rows' texts ----------------------------------------------------

constexpr auto kStrapArpModes = std::to_array<std::string_view>({"OFF", "UP", "DOWN", "U&D"});

constexpr std::string_view kStrapArpText =
    ": the arpeggiator off, or playing the held keys UP, DOWN or UP-and-DOWN (U&D) in key order, one step to "
    "each clock pulse; the manual's page 3 names the three modes and a four-byte key buffer, the engine's off "
    "position and its gate length (half a clock period) are its own";

constexpr std::string_view kStrapReferenceText =
    "; the Strap sounds the A4 key at 8' and M transpose at this pitch (a key's pitch is this reference times two "
    "to the power of its distance from A4 in twelfths, plus the range's and the transpose's octaves): the model "
    "states the VCO tuning reference pitch and not which key sounds it, so the A key is the engine's reading of it";

constexpr std::string_view kStrapTuneDisputeNote =
    "the whole instrument's tune; the manual model holds two readings of the VCO tune specification, ";
constexpr std::string_view kStrapTuneDisputeTail =
    " (a dispute: the sign is not settled), and the model lists \"VCO tuning sign and range\" among its unknowns; "
    "the engine takes the symmetric reading, 50 cents either way";

constexpr std::string_view kStrapStepsTail =
    "; a step stored beyond it is refused, saying so; the model lists \"sequencer clock-rate range and "
    "pattern-length behavior beyond the stated maximum\" among its unknowns";

constexpr std::string_view kStrapTransposeHead = "transpose CV data ";

std::vector<std::string_view> strap_views(std::span<const std::string> texts) {
  return {texts.begin(), texts.end()};
}

void strap_sort_pages(PageList& pages) {
  std::ranges::sort(pages);
  const auto repeats = std::ranges::unique(pages);
  pages.erase(repeats.begin(), repeats.end());
}

// The records that name the key, in the design's order.
std::vector<const StatedFigure*> strap_records(std::span<const StatedFigure> figures, std::string_view key) {
  const std::string_view keys[] = {key};
  return figures_named(figures, keys);
}

std::string strap_quoted_and(std::span<const std::string> texts, bool quoted) {
  std::string out;
  for (const std::string& text : texts) {
    if (!out.empty()) out += " and ";
    out += quoted ? "\"" + text + "\"" : text;
  }
  return out;
}

// The pieces of the stop data's source text, split at "; ".
std::vector<std::string_view> strap_source_pieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  while (!text.empty()) {
    const std::size_t cut = text.find("; ");
    pieces.push_back(text.substr(0, cut));
    if (cut == std::string_view::npos) break;
    text.remove_prefix(cut + 2);
  }
  return pieces;
}

Control strap_stated_control(const StrapRow& r, std::span<const StatedFigure> figures) {
  const auto range = stated_tilde_range(figures, std::span(r.searched).first(r.searched_count), r.family);
  // A stated range that leaves the starting value out would hand the voice
  // a value no setting of the control can reach; it starts at the nearer end.
  double start = r.row.default_value;
  if (range) start = std::clamp(start, range->min, range->max);
  return Control::from_cited_range(r.row.name, r.row.label, range, r.row.min, r.row.max, start, r.row.unit,
                                   r.row.help, r.term);
}

// The records naming "vco range" and the stop data's pages, sorted.
PageList strap_stop_pages(std::span<const StatedFigure* const> range_records, const StrapStops& stops) {
  PageList pages;
  for (const StatedFigure* figure : range_records) pages.insert(pages.end(), figure->pages.begin(), figure->pages.end());
  pages.insert(pages.end(), stops.pages.begin(), stops.pages.end());
  strap_sort_pages(pages);
  return pages;
}

Control strap_vco_range(const ControlRow& row, std::span<const StatedFigure> figures, const StrapStops& stops) {
  const auto records = strap_records(figures, "vco range");
  const bool found = !records.empty();
  std::string note = stated_list(strap_views(stops.range_positions)) + ": the oscillator's range, " +
                     (found ? "the stops the manual states"
                            : "the engine's own stops: no VCO range was found in the manual model") +
                     "; ";
  if (stops.range_from_manual) {
    const std::vector<std::string_view> pieces = strap_source_pieces(stops.note);
    note += "each stop moves the pitch by the octave the manual's range data say against 8' (" +
            std::string(pieces.empty() ? std::string_view() : pieces.front()) + ", at " +
            number_text(stops.sensitivity) + " V per octave, " +
            (stops.sensitivity_stated ? "the manual's CV sensitivity"
                                      : "the engine's own: the model states no CV sensitivity") +
            ")";
  } else {
    note += "no range data were found in the manual model, so each stop moves the pitch an octave, the engine's own";
  }
  return Control::from_stated(std::string(row.name), std::string(row.label), row.min, row.max, row.default_value,
                              row.unit, strap_stop_pages(records, stops), std::move(note), found,
                              found ? manual_citation(*records.front()) : "no VCO range found in the manual model");
}

Control strap_transpose(const ControlRow& row, std::span<const StatedFigure> figures, const StrapStops& stops) {
  const auto records = strap_records(figures, "transpose positions");
  const bool found = !records.empty();
  std::string note = stated_list(strap_views(stops.transpose_positions)) + ": the keyboard's transpose, " +
                     (found ? "the positions the manual states"
                            : "the engine's own positions: none were found in the manual model") +
                     "; ";
  if (stops.transpose_from_manual) {
    // Found by its head: without complete range data it is the first piece.
    std::string_view transpose_data;
    for (const std::string_view piece : strap_source_pieces(stops.note)) {
      if (piece.starts_with(kStrapTransposeHead)) {
        transpose_data = piece;
        break;
      }
    }
    note += "each position moves the pitch by the octave the manual's CV data say against M (" +
            std::string(transpose_data) + ")";
  } else {
    note += "no transpose CV data were found in the manual model, so each position moves the pitch an octave, the "
            "engine's own";
  }
  return Control::from_stated(std::string(row.name), std::string(row.label), row.min, row.max, row.default_value,
                              row.unit, strap_stop_pages(strap_records(figures, "vco range"), stops),
                              std::move(note), found,
                              found ? manual_citation(*records.front())
                                    : "no transpose positions found in the manual model");
}

// The first dispute named for the tune: its readings' value texts and the
// pages they cite.
struct StrapTuneDispute {
  std::vector<std::string> readings;
  PageList pages;
};

std::optional<StrapTuneDispute> strap_tune_dispute(const ManualModel& manual) {
  for (const nlohmann::json& dispute : manual.disputes) {
    if (!dispute.is_object()) continue;
    const auto name = dispute.find("name");
    if (name == dispute.end() || !name->is_string()) continue;
    if (ascii_lower(name->get_ref<const std::string&>()).find("tune") == std::string::npos) continue;
    StrapTuneDispute found;
    const auto readings = dispute.find("readings");
    if (readings != dispute.end() && readings->is_array()) {
      found.readings = value_strings(*readings);
      found.pages = collect_json_pages(readings->get_ref<const nlohmann::json::array_t&>());
      strap_sort_pages(found.pages);
    }
    return found;
  }
  return std::nullopt;
}

Control strap_tuning(const ControlRow& row, const ManualModel& manual) {
  const std::optional<StrapTuneDispute> dispute = strap_tune_dispute(manual);
  PageList pages = dispute ? dispute->pages : PageList{};
  std::string source;
  std::string note;
  if (dispute && !dispute->readings.empty()) {
    source = "the model holds two readings of the VCO tune specification (a dispute): " +
             strap_quoted_and(dispute->readings, false);
    note = std::string(kStrapTuneDisputeNote) + strap_quoted_and(dispute->readings, true) +
           std::string(kStrapTuneDisputeTail);
  } else {
    source = "no VCO tune specification found in the manual model";
    note = "the whole instrument's tune, 50 cents either way; the engine's own: the service notes state no tune "
           "range";
  }
  return Control::from_stated(std::string(row.name), std::string(row.label), row.min, row.max, row.default_value,
                              row.unit, std::move(pages), std::move(note), false, std::move(source));
}

// The design binds the table twice, so the sentence is added to a note
// that does not end with it already.
Control strap_reference_pitch(const Control& held) {
  Control copy = held;
  if (!copy.note.ends_with(kStrapReferenceText)) copy.note += kStrapReferenceText;
  return copy;
}

bool strap_names_both_ways(std::string_view value) {
  std::string upper(value);
  std::ranges::transform(upper, upper.begin(), [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
  return upper.find("U&D") != std::string::npos;
}

Control strap_arp_mode(const ControlRow& row, std::span<const StatedFigure> figures) {
  const StatedFigure* modes = nullptr;
  for (const StatedFigure* figure : strap_records(figures, "modes")) {
    if (strap_names_both_ways(figure->value)) {
      modes = figure;
      break;
    }
  }
  return Control::from_stated(std::string(row.name), std::string(row.label), row.min, row.max, row.default_value,
                              row.unit, modes ? modes->pages : PageList{},
                              stated_list(kStrapArpModes) + std::string(kStrapArpText), false,
                              modes ? manual_citation(*modes) : "no arpeggio modes found in the manual model");
}

// Whose the length is, quoting the manual's own words for it: the figure
// the manual states, not a fixed text that another manual would contradict.
std::string strap_length_phrase(const StatedFigure* stated, bool usable) {
  if (stated == nullptr) return "(the engine's own: no sequencer length was found in the manual model)";
  const std::string words = stated_words(*stated);
  if (usable) return "(the manual's \"" + words + "\")";
  return "(the engine's own: the manual model's \"" + words + "\" is less than one step)";
}

Control strap_seq_steps(const ControlRow& row, std::span<const StatedFigure> figures) {
  const StatedFigure* figure = stated_figure(figures, kStrapLengthNames);
  const std::optional<StatedValue> stated = stated_value(figures, kStrapLengthNames);
  const bool usable = stated && stated->value >= kStrapLeastLength;
  const double length = usable ? stated->value : row.max;
  const auto records = figures_named(figures, kStrapLengthNames);
  std::string note = "the most steps the sequencer stores and plays: " + number_text(length) + " " +
                     strap_length_phrase(figure, usable) + std::string(kStrapStepsTail);
  return Control::from_stated(std::string(row.name), std::string(row.label), row.min, length, length, row.unit,
                              usable ? stated->pages : PageList{}, std::move(note), stated.has_value(),
                              records.empty() ? "no sequencer length found in the manual model"
                                              : manual_citation(*records.front()));
}

}  // namespace

std::span<const std::string_view, kStrapRowCount> strap_row_names() { return kStrapRowNames; }

bool strap_owns_control(std::string_view name) {
  return std::ranges::find(kStrapRowNames, name) != kStrapRowNames.end();
}

void strap_controls(std::vector<Control>& controls, std::span<const StatedFigure> figures,
                    const ManualModel& manual) {
  const StrapStops stops = strap_stops(figures);
  std::vector<Control> rows;
  rows.reserve(kStrapRowCount);
  for (const StrapRow& r : kStrapRows) {
    const ControlRow& row = r.row;
    switch (r.kind) {
      case StrapRowKind::Unknown:
        rows.push_back(Control::from_manual_block(
            manual, row.name, row.label, row.min, row.max, row.default_value, row.unit,
            r.unknown.empty() ? std::nullopt : std::optional<std::string_view>(r.unknown), row.help));
        break;
      case StrapRowKind::Stated:
        rows.push_back(strap_stated_control(r, figures));
        break;
      case StrapRowKind::VcoRange:
        rows.push_back(strap_vco_range(row, figures, stops));
        break;
      case StrapRowKind::Transpose:
        rows.push_back(strap_transpose(row, figures, stops));
        break;
      case StrapRowKind::Tuning:
        rows.push_back(strap_tuning(row, manual));
        break;
      case StrapRowKind::ReferencePitch:
        if (const Control* held = find_control(controls, row.name)) rows.push_back(strap_reference_pitch(*held));
        break;
      case StrapRowKind::ArpMode:
        rows.push_back(strap_arp_mode(row, figures));
        break;
      case StrapRowKind::SeqSteps:
        rows.push_back(strap_seq_steps(row, figures));
        break;
    }
  }
  place_table(controls, std::move(rows));
}

}  // namespace engine
