/*
 * Builds a description of the Norb44 instrument, first as a ManualModel record and then as JSON
 * text. build_model joins the constant tables below with the control rows from norb44_rows():
 * placement chooses the block and page of a row, while value_name and value_text word it.
 * build_text walks the finished record through Writer and goes back to the control rows just for
 * their names, which it pairs with the values by index. Both builders must therefore take the same
 * slice of rows in the same order. The two public functions at the end build their result on first
 * use and keep it.
 */
#include "engine/src/builtins/builtin_manual_model.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/src/controls/norb44_controls.h"

namespace engine {
namespace {

// The string views and the initializer_list own nothing. That works because rows are written
// inside namespace-scope tables, where the literals and the lists' backing elements live as long
// as the table. A row built in a function with a braced page list would be left pointing at dead
// elements once that row is gone.
struct BlockRow {
  std::string_view id;
  std::string_view name;
  std::initializer_list<std::uint32_t> pages;
  std::string_view role;
};

// Stage builders look blocks up by these ids, so they are part of the
// engine's contract, not just wording.
const std::array<BlockRow, 36> kBlocks{{
    {"keyboard", "KEYBOARD", {1}, "key input: note and velocity"},
    {"panel", "PANEL", {1, 5, 6}, "front-panel controls of both parts and the global strip"},
    {"mode-router", "MODE ROUTER", {1},
     "routes keys to the parts: SINGLE, DUAL or SPLIT at the split point"},
    {"voice-pool", "VOICE POOL", {1}, "sixteen voices shared by two parts, the oldest stolen"},
    {"part-a", "PART A", {1, 4}, "the first timbre, with level and pan"},
    {"part-b", "PART B", {1, 4}, "the second timbre, with level and pan, detuned in DUAL"},
    {"osc-1", "OSC 1", {2}, "seven waves including a supersaw of twelve saws"},
    {"osc-2", "OSC 2", {2}, "five waves, linkable to oscillator 1 as sync, ring or FM"},
    {"mixer", "MIXER", {3}, "sums the two oscillators and noise"},
    {"filter-left", "FILTER LEFT", {3},
     "left section of the binaural filter pair, own cutoff and resonance offsets"},
    {"filter-right", "FILTER RIGHT", {3}, "right section of the pair, likewise"},
    {"filter-envelope", "FILTER ENVELOPE", {4}, "attack, decay, sustain, release on the cutoff"},
    {"amp-envelope", "AMP ENVELOPE", {4}, "attack, decay, sustain, release on the amplifier"},
    {"lfo", "LFO", {4}, "one LFO a part, to pitch, filter and amplifier"},
    {"output", "OUTPUT", {4, 5}, "master level into the stereo output, after the console"},
    {"console", "CONSOLE", {5},
     "a strip a part (level, pan, mute, solo, three post-fader sends) and the master section"},
    {"strip-a", "STRIP A", {5}, "part A's channel strip"},
    {"strip-b", "STRIP B", {5}, "part B's channel strip"},
    {"distortion", "Distortion", {5}, "distortion send effect: drive, tone, mix"},
    {"spring-tank", "SPRING TANK", {5},
     "spring reverb send effect: three bronze springs of 300 mm, mix, drive, pressure"},
    {"delay", "Delay", {5}, "tape delay send effect: mix, time, feedback"},
    {"master-filter-left", "MASTER FILTER LEFT", {5},
     "left section of the binaural master filter"},
    {"master-filter-right", "MASTER FILTER RIGHT", {5},
     "right section of the binaural master filter"},
    {"master-filter-envelope", "MASTER FILTER ENV", {5},
     "the master filter's own envelope, bipolar amount in octaves"},
    {"master-filter-lfo", "MASTER FILTER LFO", {5},
     "the master filter's own free-running LFO: rate, five waves, amount in octaves"},
    {"pellam-sources", "PELLAM SOURCES", {6},
     "three sources a part on the Pellam Analogue, Wavetable, Harmonic and Modal engines"},
    {"pellam-sub-noise", "PELLAM SUB AND NOISE", {6},
     "the Pellam sub and noise generators a part"},
    {"pellam-core", "PELLAM ANALOGUE CORE", {6},
     "drive, pre-filter high-pass, feedback, analogue variance, drift, onset, oversampled quality "
     "region"},
    {"pellam-filters", "PELLAM FILTERS", {6},
     "eighteen filter types on the part filter and F2, series to parallel"},
    {"pellam-modulators", "PELLAM MODULATORS", {7},
     "four envelopes, eight LFOs, four randoms, four combiners, shared by both parts"},
    {"pellam-matrix", "PELLAM ROUTE MATRIX", {7}, "64 routes of source, destination and amount"},
    {"pellam-performance", "PELLAM PERFORMANCE", {7},
     "eight macros, four quick controls, the XY pad"},
    {"pellam-racks", "PELLAM EFFECT RACKS", {8},
     "four racks of three slots: two part inserts, an aux send, a master rack"},
    {"pellam-effects", "PELLAM EFFECTS", {8}, "the 25 effect units"},
    {"pellam-arp", "PELLAM ARP", {8},
     "an arpeggiator a part: rate, nine orders, octaves, swing, strum, latch"},
    {"pellam-voices", "PELLAM VOICES", {7},
     "voice modes, count, steal, priority, glide, A4, key and scale, each part's amp mode and "
     "velocity"},
}};

struct ParameterRow {
  std::string_view name;
  std::string_view value;
  std::string_view unit;
};

// One stated behaviour of a block, with its parameters listed inline. The single page given here
// is also handed to every parameter of the row when the record is built, so a parameter cannot
// name a page of its own.
struct BehaviourRow {
  std::string_view id;
  // Holds a block id from kBlocks ("voice-pool"), not its display name. Nothing here checks the
  // link, so renaming an id there means changing it here too.
  std::string_view block;
  std::string_view kind;
  std::uint32_t page;
  std::initializer_list<ParameterRow> parameters;
};

// The array size is written by hand and must follow the number of rows. One row too many fails to
// compile, but a size set too high compiles and leaves blank rows at the end, which build_model
// would copy into the record like any other. The same holds for the other tables.
const std::array<BehaviourRow, 13> kBehaviours{{
    {"voice-allocation", "voice-pool", "polyphony", 1,
     {{"voices", "16", ""}, {"steal", "oldest voice", ""}}},
    {"mode-routing", "mode-router", "routing", 1,
     {{"modes", "SINGLE, DUAL, SPLIT", ""},
      {"split point", "36 to 96, 60 at power-on", "note"}}},
    {"supersaw", "osc-1", "oscillator", 2,
     {{"saws", "12 (a centre pair and five either side)", ""},
      {"at zero detune", "twelve saws sum to the level of one", ""}}},
    {"oscillator-link", "osc-2", "modulation", 2, {{"link", "OFF, SYNC, RING, FM", ""}}},
    {"binaural-filter", "filter-left", "filter", 3,
     {{"sections", "two per voice, left and right", ""},
      {"offsets at zero", "left and right outputs identical", ""}}},
    {"console-sends", "console", "routing", 5,
     {{"sends", "three a strip, post-fader", ""},
      {"mute", "silences the part and its sends", ""},
      {"solo", "only soloed parts sound", ""}}},
    {"spring-recipe", "spring-tank", "reverb", 5,
     {{"springs", "3", ""}, {"material", "bronze", ""}, {"length", "300", "mm"}}},
    {"master-filter-spread", "master-filter-left", "filter", 5,
     {{"spread", "raises the left cutoff and lowers the right, 0 to 1 octave", "oct"},
      {"open", "a fully open low-pass passes the mix unchanged and fades in over the top octave",
       ""}}},
    {"master-filter-modulation", "master-filter-envelope", "modulation", 5,
     {{"envelope",
       "ADSR, -4 to +4 octaves, restarts from where it stands on every new key, releases on the "
       "last key up",
       ""},
      {"lfo", "free-running, 0.05 to 30 Hz, five waves, 0 to 2 octaves", ""}}},
    {"pellam-port-phase-1", "pellam-sources", "synthesis", 6,
     {{"sources", "S1-S3 a part, Pellam engines Analogue, Wavetable, Harmonic, Modal", ""},
      {"filters", "Pellam's 18 types on the binaural part filter and on F2", ""},
      {"neutral", "every new feature off: the part sounds as before", ""}}},
    {"pellam-port-phase-2", "pellam-modulators", "modulation", 7,
     {{"modulators", "4 Mod envelopes, 8 LFOs, 4 Randoms, 4 Combiners, shared by both parts", ""},
      {"routes", "64: source, destination, amount (a share of the destination travel)", ""},
      {"neutral",
       "no route moving anything, Pellam polyphony, no glide, A4 440 Hz, amps as before, quick "
       "controls neutral: the instrument sounds as before",
       ""}}},
    {"pellam-port-phase-3", "pellam-racks", "effects", 8,
     {{"racks",
       "four of three slots: A and B part inserts, Aux a fourth send, Master after the master "
       "filter",
       ""},
      {"units", "25, Pellam's own; a unit in one slot at a time", ""},
      {"arp", "one a part, nine orders, 1 to 4 octaves", ""},
      {"neutral",
       "every slot Empty, Aux sends at nothing, Arps off: the instrument sounds as before", ""}}},
    {"envelope-start", "amp-envelope", "envelope", 4,
     {{"initial level", "each envelope starts at its initial level at key-on", ""}}},
}};

struct UnknownRow {
  std::uint32_t page;
  std::string_view name;
};

const std::array<UnknownRow, 5> kUnknowns{{
    {5,
     "the distortion and delay are the bench's own circuit models and the spring tank is the "
     "Velmor Stavlen waveguide; the manual names the units, not their circuits"},
    {3,
     "no pin-level circuit: the manual states behaviour, not a schematic, so the design is "
     "block-level"},
    {2, "the exact detune law of the twelve supersaw saws between zero and full detune"},
    {2, "the oscillators' band-limiting method"},
    {3, "the response shape of the 2-pole and 4-pole filter slopes beyond their pole count"},
}};

constexpr std::string_view kSourceNote =
    "The Norb44 is an original design of this bench; its design document was written with the "
    "instrument, and this model was made from its control table, so nothing was scanned.";

// Stated values that are no control: the voice count is fixed and the
// supersaw's saw count is a property of the oscillator, not a setting.
struct FixedValue {
  std::string_view name;
  std::string_view value;
  std::string_view unit;
  // Display name of the block as kBlocks writes it ("VOICE POOL"), where BehaviourRow::block holds
  // an id ("voice-pool").
  std::string_view applies_to;
  std::uint32_t page;
};
// These are appended after the control rows in the record, and build_text gives them no "control"
// key because their index lies past the last row.
constexpr std::array<FixedValue, 2> kFixedValues{{
    {"voices", "16", "voices", "VOICE POOL", 1},
    {"supersaw saws", "12", "saws", "OSC 1", 2},
}};

// Where a control is written: the block text and the page of the design
// document that describes it.
struct Placement {
  std::string_view applies_to;
  std::uint32_t page = 0;
};

bool has_prefix(std::string_view name, std::initializer_list<std::string_view> prefixes) {
  for (std::string_view prefix : prefixes) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

// Source rows are "s1_", "an2_", "wt3_", "hm1_" or "md2_" after the part.
bool is_source_row(std::string_view rest) {
  for (std::string_view stem : {"s", "an", "wt", "hm", "md"}) {
    // The size test comes first so that both the digit and the underscore after the stem can be
    // read. For "an2_" the stem "an" leaves '2' at index 2 and '_' at index 3, so it matches.
    // "sub_" and "solo" start with the stem "s" but have no digit from 1 to 3 next, so they do
    // not.
    if (rest.size() > stem.size() + 1 && rest.starts_with(stem) &&
        rest[stem.size()] >= '1' && rest[stem.size()] <= '3' && rest[stem.size() + 1] == '_') {
      return true;
    }
  }
  return false;
}

// A module-level effect unit: letters, a digit, then '_' ("eq1_on").
bool is_effect_unit_row(std::string_view name) {
  std::size_t i = 0;
  while (i < name.size() && std::islower(static_cast<unsigned char>(name[i])) != 0) ++i;
  // Rejects a name with no leading letters and one that ends before a digit and an underscore
  // could both follow. In "eq1_on" the scan stops at i = 2, with the digit at 2 and '_' at 3. Just
  // one digit is accepted: in "eq12_on" the character after the first digit is '2', so the answer
  // is false.
  if (i == 0 || i + 1 >= name.size()) return false;
  return std::isdigit(static_cast<unsigned char>(name[i])) != 0 && name[i + 1] == '_';
}

// Places a control that belongs to one part; rest is the row name without its "a_" or "b_". The
// first matching rule wins. The part changes the result just for level and pan, which go to PART A
// or PART B, and for mute, solo and the sends, which go to STRIP A or STRIP B. Elsewhere both
// parts share one block text, and value_name is what tells them apart.
std::optional<Placement> part_placement(std::string_view rest, bool part_a) {
  if (has_prefix(rest, {"osc1_"})) return Placement{"OSC 1", 6};
  if (has_prefix(rest, {"osc2_"})) return Placement{"OSC 2", 6};
  if (has_prefix(rest, {"mix_"})) return Placement{"MIXER", 6};
  if (rest == "f_res" || rest == "f_r_cut" || rest == "f_r_res") {
    return Placement{"FILTER RIGHT", 6};
  }
  // The "f_" rows are matched by whole name, not by prefix. A further "f_" row would match no
  // later rule either and would end up under the fallback in build_model until it is named here.
  if (rest == "f_type" || rest == "f_slope" || rest == "f_cutoff" || rest == "f_env" ||
      rest == "f_key" || rest == "f_l_cut" || rest == "f_l_res") {
    return Placement{"FILTER LEFT", 6};
  }
  if (has_prefix(rest, {"fenv_"})) return Placement{"FILTER ENVELOPE", 6};
  // Must stay ahead of the "aenv_" rule below. That prefix also fits "aenv_curve" and would put it
  // under AMP ENVELOPE on page 6 instead of PELLAM VOICES on page 7.
  if (rest == "aenv_curve" || has_prefix(rest, {"amp_"})) return Placement{"PELLAM VOICES", 7};
  if (has_prefix(rest, {"aenv_"})) return Placement{"AMP ENVELOPE", 6};
  if (has_prefix(rest, {"lfo_"})) return Placement{"LFO", 6};
  if (rest == "level" || rest == "pan") return Placement{part_a ? "PART A" : "PART B", 6};
  if (rest == "mute" || rest == "solo" || has_prefix(rest, {"send_"})) {
    return Placement{part_a ? "STRIP A" : "STRIP B", 6};
  }
  if (has_prefix(rest, {"drv_", "hp_", "fb_", "ana_"})) return Placement{"PELLAM CORE", 6};
  if (is_source_row(rest)) return Placement{"PELLAM SOURCES", 6};
  if (has_prefix(rest, {"sub_", "noi_"})) return Placement{"PELLAM SUB NOISE", 6};
  if (has_prefix(rest, {"flt_", "f2_", "f1_"})) return Placement{"PELLAM FILTERS", 6};
  if (rest == "page" || has_prefix(rest, {"smp"})) return Placement{"PANEL", 6};
  if (rest == "lay_send") return Placement{"PELLAM RACKS", 8};
  if (has_prefix(rest, {"pat_"})) return Placement{"PELLAM ARP", 8};
  return std::nullopt;
}

bool is_matrix_amount(std::string_view name) {
  return name.starts_with("mod_") && name.ends_with("_amount");
}

// Maps a control's row name to its block text and page, or to nothing when no rule fits. Rules are
// tried from the top, so a narrow one has to stand before a wider one that would also match. The
// part rules return straight away: an "a_" or "b_" name that part_placement does not know is not
// tried against the global rules, where the same stem can mean another block. "a_lfo_" gives LFO,
// for instance, but "lfo_" gives PELLAM MODULATORS.
std::optional<Placement> placement(std::string_view name) {
  if (name.starts_with("a_")) return part_placement(name.substr(2), true);
  if (name.starts_with("b_")) return part_placement(name.substr(2), false);
  if (name == "mode" || name == "split") return Placement{"MODE ROUTER", 7};
  if (name == "balance" || name == "master") return Placement{"OUTPUT", 7};
  if (name == "part_detune") return Placement{"VOICE POOL", 7};
  if (has_prefix(name, {"g_fenv_"})) return Placement{"MASTER FILTER ENVELOPE", 8};
  if (has_prefix(name, {"g_f_"})) return Placement{"MASTER FILTER LEFT", 8};
  if (has_prefix(name, {"g_lfo_"})) return Placement{"MASTER FILTER LFO", 8};
  if (has_prefix(name, {"fx_dist_"})) return Placement{"DISTORTION", 8};
  if (has_prefix(name, {"fx_spring_"})) return Placement{"SPRING TANK", 8};
  if (has_prefix(name, {"fx_delay_"})) return Placement{"DELAY", 8};
  if (name == "out_quality") return Placement{"PELLAM CORE", 6};
  // Has to run before the panel rule below, whose "mod_" prefix covers the matrix amounts as well.
  // A "mod_" name ending in "_amount" is placed in the matrix, and the remaining "mod_" names go
  // to the panel.
  if (is_matrix_amount(name) || has_prefix(name, {"route_"})) return Placement{"PELLAM MATRIX", 7};
  // The panel's view rows sit on the page of what they show.
  if (name == "ui_view" || has_prefix(name, {"mod_", "snd_"})) return Placement{"PANEL", 7};
  // Catches what the distortion, spring and delay rules above left over, so it must follow them.
  // Names such as "fxa_" are not taken here, as their third character is no underscore.
  if (has_prefix(name, {"fx_"})) return Placement{"PANEL", 8};
  if (has_prefix(name, {"env_", "lfo_", "rnd_", "cmb_"})) return Placement{"PELLAM MODULATORS", 7};
  if (has_prefix(name, {"mac_", "qc_", "xy_"})) return Placement{"PELLAM PERFORMANCE", 7};
  if (has_prefix(name, {"vox_", "key_"}) || name == "tun_a4") return Placement{"PELLAM VOICES", 7};
  if (has_prefix(name, {"fxa_", "fxb_", "fxm_", "fxx_"})) return Placement{"PELLAM RACKS", 8};
  if (is_effect_unit_row(name)) return Placement{"PELLAM EFFECTS", 8};
  return std::nullopt;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// "PART A OSC1 WAVE" reads "OSC1 WAVE (part A)": the block already says
// which part, so the name leads with what the control does.
std::string value_name(const Norb44Row& row) {
  // Upper-casing comes first so that the prefix test works however the label is cased. The prefix
  // includes the blank after the part letter, so a label that is just "PART A" is kept whole
  // instead of being reduced to an empty name.
  std::string label = upper(row.label);
  for (std::string_view part : {"A", "B"}) {
    const std::string prefix = "PART " + std::string(part) + " ";
    if (label.starts_with(prefix)) {
      return label.substr(prefix.size()) + " (part " + std::string(part) + ")";
    }
  }
  return label;
}

// The names of a positional control, read out of its help, which starts
// "positions (0, SAW; 1, PULSE); ". A name may itself hold "; " or ")", so
// each one ends only where the next index or the closing "); " begins.
std::vector<std::string_view> position_names(std::string_view help) {
  // The views point into help, so the result is valid only while that text is. A help text without
  // the opening words yields an empty list.
  std::vector<std::string_view> names;
  constexpr std::string_view kOpen = "positions (";
  if (!help.starts_with(kOpen)) return names;
  std::string_view rest = help.substr(kOpen.size());
  const std::size_t close = rest.find("); ");
  const std::string_view list = close == std::string_view::npos ? rest : rest.substr(0, close);
  std::size_t at = 0;
  // For the list "0, SAW; 1, PULSE" the first round skips "0, ", finds "; 1, " at 6 and takes
  // "SAW". Then at becomes 8, the start of "1, PULSE". The second round skips "1, ", finds no ";
  // 2, " and takes the remainder, "PULSE", as the last name. Searching for the exact next index is
  // what lets a name contain a semicolon.
  for (int index = 0; at < list.size(); ++index) {
    const std::string lead = std::to_string(index) + ", ";
    if (list.substr(at).starts_with(lead)) at += lead.size();
    const std::string next = "; " + std::to_string(index + 1) + ", ";
    const std::size_t end = list.find(next, at);
    if (end == std::string_view::npos) {
      names.push_back(list.substr(at));
      break;
    }
    names.push_back(list.substr(at, end - at));
    // Steps over "; " but stays in front of the index, because the next round strips that index
    // itself as its lead.
    at = end + 2;
  }
  return names;
}

// Shortest decimal text that reads back to the same number, never in
// exponent form ("0.001", "20000", "-24").
std::string number_text(double value) {
  std::array<char, 64> buffer{};
  const auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  return std::string(buffer.data(), result.ptr);
}

// The Pellam table writes its figures as floats, a whole number with its
// ".0" ("0.0 to 1.0 %"); the voice's own rows write whole numbers bare
// ("-24 to 24 st").
std::string pellam_number_text(double value) {
  std::string text = number_text(value);
  // A value that is not finite prints as a word such as "inf" and has no point either, so it is
  // kept from gaining ".0". Thus 20000 becomes "20000.0", while 0.5 stays "0.5".
  if (std::isfinite(value) && text.find('.') == std::string::npos) text += ".0";
  return text;
}

// Inclusive limit: a control with 12 positions still has all its names written out, and one with
// 13 gets the shortened form.
constexpr std::size_t kMostNamedPositions = 12;

// Rows 1 to 115 are the voice's own (both parts, the shared strip and
// out_quality); every later row is one of the Pellam table's.
constexpr std::size_t kVoiceRowCount = 115;

// Words the range of a control. A positional one lists its names, any other reads as minimum,
// maximum and unit. pellam_row affects just the second kind, where it decides whether whole
// numbers carry ".0".
std::string value_text(const Norb44Row& row, bool pellam_row) {
  if (row.unit == "positions") {
    const std::vector<std::string_view> names = position_names(row.help);
    // Both ends count as positions, hence the added one: a range of 0 to 6 has 7. Rounding keeps a
    // floating-point difference slightly under a whole number from losing a position. This count
    // picks the layout, but the names come from the help text, so the two have to agree.
    const auto count = static_cast<std::size_t>(std::lround(row.max - row.min)) + 1;
    std::string out;
    if (count <= kMostNamedPositions) {
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += " / ";
        out += names[i];
      }
      return out;
    }
    // The long form gives the count, the first three names and the last one. With 25 positions it
    // reads "25 stops: A, B, C ... Z", where the letters stand for the names.
    out = std::to_string(count) + " stops: ";
    for (std::size_t i = 0; i < 3 && i < names.size(); ++i) {
      if (i > 0) out += ", ";
      out += names[i];
    }
    if (!names.empty()) {
      out += " ... ";
      out += names.back();
    }
    return out;
  }
  // The two functions share one signature, so the choice is a plain function pointer used for both
  // ends of the range. A row from 0 to 1 with unit "%" becomes "0.0 to 1.0 %" as a Pellam row and
  // "0 to 1 %" as a voice row.
  const auto figure = pellam_row ? pellam_number_text : number_text;
  std::string out = figure(row.min) + " to " + figure(row.max);
  if (!row.unit.empty()) out += " " + row.unit;
  return out;
}

// Pretty-printer for the fixed layout: one blank a level, one member a
// line, "[]" for an empty list.
class Writer {
 public:
  // Writes the member into its parent first and pushes the new level afterwards. The other order
  // would indent the bracket one level too deep and leave the parent's comma state untouched. Each
  // open needs a close with the matching bracket, which the class does not check.
  void open(std::string_view key, char bracket) {
    begin_member(key);
    out_ += bracket;
    first_.push_back(true);
  }
  void close(char bracket) {
    const bool empty = first_.back();
    // The level is popped before the line break, so the closing bracket lines up with the member
    // that opened it. A container that received nothing skips the break and ends as "[]" or "{}".
    first_.pop_back();
    if (!empty) new_line();
    out_ += bracket;
  }
  void text(std::string_view key, std::string_view value) {
    begin_member(key);
    quoted(value);
  }
  void number(std::string_view key, std::uint32_t value) {
    begin_member(key);
    out_ += std::to_string(value);
  }
  void pages(std::span<const std::uint32_t> pages) {
    open("pages", '[');
    for (std::uint32_t page : pages) number({}, page);
    close(']');
  }
  // Moves the text out, so it is the last call on a Writer, made once every bracket is closed.
  std::string take() { return std::move(out_); }

 private:
  void new_line() {
    out_ += '\n';
    out_.append(first_.size(), ' ');
  }
  // Starts every member: a comma if the container already has one, then a new line, then the key
  // if one is given. List elements and the root pass no key. The root also finds no open level, so
  // the text starts without a comma or a blank line.
  void begin_member(std::string_view key) {
    if (!first_.empty()) {
      if (!first_.back()) out_ += ',';
      first_.back() = false;
      new_line();
    }
    if (!key.empty()) {
      quoted(key);
      out_ += ": ";
    }
  }
  // The document stays ASCII: anything past it is written as \u escapes
  // (only the degree sign occurs).
  void quoted(std::string_view text) {
    out_ += '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c == '"' || c == '\\') {
        out_ += '\\';
        out_ += static_cast<char>(c);
      } else if (c < 0x20) {
        escape(c);
      } else if (c >= 0xC0 && c < 0xE0 && i + 1 < text.size()) {
        escape(((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu));
        ++i;
      } else if (c >= 0xE0 && c < 0xF0 && i + 2 < text.size()) {
        escape(((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
               (static_cast<unsigned char>(text[i + 2]) & 0x3Fu));
        i += 2;
      } else {
        out_ += static_cast<char>(c);
      }
    }
    out_ += '"';
  }
  void escape(unsigned code) {
    constexpr std::string_view kHex = "0123456789abcdef";
    out_ += "\\u";
    // Emits four hex digits, highest first, so code must fit in 16 bits. The one-, two- and
    // three-byte cases in quoted stay within that, the largest being 0xFFFF.
    for (int shift = 12; shift >= 0; shift -= 4) out_ += kHex[(code >> shift) & 0xFu];
  }

  std::string out_;
  // One entry for each open container, true until its first member is written. Its size doubles as
  // the indent depth, so a field of a block, inside the root, the list and the block's own object,
  // is indented by three blanks.
  std::vector<bool> first_;
};

// The same document built as the record its reader makes of the text, so
// that a start need not write the text and parse it back. Fields the text
// leaves out stay at their defaults, as the reader leaves them; the text's
// "control" key has no field and is not kept.
ModelValue model_value(std::string_view name, std::string value, std::string_view unit,
                       std::string_view applies_to, std::uint32_t page) {
  return ModelValue{std::string(name), std::move(value), std::string(unit),
                    std::string(applies_to), PageList{page}, "stated"};
}

ManualModel build_model() {
  ManualModel model;
  model.instrument.name = "Velmor Norb44";
  model.instrument.manual = "Velmor Norb44 design specification";
  model.instrument.source = nlohmann::json{{"emberset", "emb-norb44-3c7a91e0b4d2"},
                                           {"manual", "embersets/emb-norb44-3c7a91e0b4d2/manual.pdf"},
                                           {"note", kSourceNote}};

  model.blocks.reserve(kBlocks.size());
  for (const BlockRow& block : kBlocks) {
    ModelBlock& out = model.blocks.emplace_back();
    out.id = block.id;
    out.name = block.name;
    out.pages.assign(block.pages.begin(), block.pages.end());
    out.role = block.role;
    out.status = "stated";
  }

  // Leaves out the last control row. build_text takes the same slice to pair names with values, so
  // a change to one must be made in the other.
  const std::span<const Norb44Row> rows = norb44_rows().first(kNorb44RowCount - 1);
  model.values.reserve(rows.size() + kFixedValues.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Norb44Row& row = rows[i];
    // A control that no rule places is still listed, under PANEL on page 6. A new row therefore
    // never stops the build, but a missing rule shows up just as a wrong-looking block.
    const Placement where = placement(row.name).value_or(Placement{"PANEL", 6});
    // "positions" tells value_text how to word the row and is no unit of measure, so the record
    // carries an empty unit for it.
    const std::string_view unit = row.unit == "positions" ? std::string_view() : row.unit;
    // i counts from zero, so indices 0 to 114 are the 115 voice rows and index 115 is the first
    // Pellam row. Adding a voice row means raising kVoiceRowCount, or the last voice row would be
    // written in the Pellam number style.
    model.values.push_back(model_value(value_name(row), value_text(row, i >= kVoiceRowCount), unit,
                                       where.applies_to, where.page));
  }
  // Has to come after the control rows: a fixed value placed earlier would shift the indices and
  // give later values the wrong control name in the text.
  for (const FixedValue& fixed : kFixedValues) {
    model.values.push_back(
        model_value(fixed.name, std::string(fixed.value), fixed.unit, fixed.applies_to, fixed.page));
  }

  model.behaviours.reserve(kBehaviours.size());
  for (const BehaviourRow& behaviour : kBehaviours) {
    ModelBehaviour& out = model.behaviours.emplace_back();
    out.id = behaviour.id;
    out.block = behaviour.block;
    out.kind = behaviour.kind;
    // Set before the parameter loop, which copies out.pages into each parameter.
    out.pages = PageList{behaviour.page};
    for (const ParameterRow& parameter : behaviour.parameters) {
      out.parameters.push_back(ModelParameter{std::string(parameter.name),
                                              std::string(parameter.value),
                                              std::string(parameter.unit), out.pages});
    }
    out.status = "stated";
  }

  model.unknowns.reserve(kUnknowns.size());
  for (const UnknownRow& unknown : kUnknowns) {
    // Unknowns are kept as JSON objects, not as a typed record. array() makes the single page a
    // list, which build_text reads back as a vector of numbers.
    model.unknowns.push_back(
        nlohmann::json{{"name", unknown.name}, {"pages", nlohmann::json::array({unknown.page})}});
  }
  return model;
}

// The text is written from the record, so the two cannot drift apart; the
// text alone names each value's control, which the record has no field for.
std::string build_text(const ManualModel& model) {
  Writer w;
  w.open({}, '{');

  w.open("instrument", '{');
  w.text("name", model.instrument.name.value_or(""));
  w.text("manual", model.instrument.manual.value_or(""));
  w.open("source", '{');
  if (model.instrument.source.has_value()) {
    // nlohmann::json keeps object keys sorted by default, so the text lists them alphabetically
    // whatever order build_model used. get_ref throws if a value is not a string, so the source
    // object may hold strings only.
    for (const auto& [key, value] : model.instrument.source->items()) {
      w.text(key, value.get_ref<const std::string&>());
    }
  }
  w.close('}');
  w.close('}');

  w.open("blocks", '[');
  for (const ModelBlock& block : model.blocks) {
    w.open({}, '{');
    w.text("id", block.id);
    w.text("name", block.name);
    w.pages(block.pages);
    w.text("role", block.role);
    w.text("status", block.status);
    w.close('}');
  }
  w.close(']');

  w.open("values", '[');
  // The values open with one per control row, in the rows' order.
  const std::span<const Norb44Row> rows = norb44_rows().first(kNorb44RowCount - 1);
  for (std::size_t i = 0; i < model.values.size(); ++i) {
    const ModelValue& value = model.values[i];
    w.open({}, '{');
    w.text("name", value.name);
    w.text("value", value.value);
    w.text("unit", value.unit.value_or(""));
    w.text("appliesTo", value.applies_to.value_or(""));
    w.pages(value.pages);
    w.text("status", value.status);
    // The index ties a value to its control. Values past the rows are the fixed ones and get no
    // such key.
    if (i < rows.size()) w.text("control", rows[i].name);
    w.close('}');
  }
  w.close(']');

  w.open("behaviours", '[');
  for (const ModelBehaviour& behaviour : model.behaviours) {
    w.open({}, '{');
    w.text("id", behaviour.id);
    w.text("block", behaviour.block);
    w.text("kind", behaviour.kind);
    w.pages(behaviour.pages);
    w.open("parameters", '[');
    for (const ModelParameter& parameter : behaviour.parameters) {
      w.open({}, '{');
      w.text("name", parameter.name);
      w.text("value", parameter.value);
      w.text("unit", parameter.unit.value_or(""));
      w.pages(parameter.pages);
      w.close('}');
    }
    w.close(']');
    w.text("status", behaviour.status);
    w.close('}');
  }
  w.close(']');

  w.open("unknowns", '[');
  for (const nlohmann::json& unknown : model.unknowns) {
    w.open({}, '{');
    w.text("name", unknown.at("name").get_ref<const std::string&>());
    w.pages(unknown.at("pages").get<std::vector<std::uint32_t>>());
    w.close('}');
  }
  w.close(']');

  // Nothing is written between the brackets, so this key is present with the value "[]".
  w.open("disputes", '[');
  w.close(']');

  w.close('}');
  return w.take();
}

}  // namespace

// The record is built on the first call. Initialising a local static is thread-safe in C++, so
// concurrent first callers wait for one build and then share the same object. The reference stays
// valid until static objects are destroyed at exit.
const ManualModel& builtin_manual_model() {
  static const ManualModel kModel = build_model();
  return kModel;
}

// The first call also builds the record if nobody has asked for it yet. The view points into the
// static string, so callers may hold it without copying while the program runs.
std::string_view builtin_manual_model_text() {
  static const std::string kText = build_text(builtin_manual_model());
  return kText;
}

}  // namespace engine
