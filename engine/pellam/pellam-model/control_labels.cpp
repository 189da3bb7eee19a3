/*
 * Turns dotted control keys and fractions of a parameter's range into display words. The label
 * functions ask the key parsers or the parameter table what a key is, then build the text from
 * parts cut out of the key or from the row's group and label. Point and stage keys take their
 * owner's words from control_label and add a number and a coordinate. Amounts are scaled by the
 * row's law and display unit, and format_signed_amount settles rounding and sign. The code keeps
 * no state between calls.
 */
#include "engine/pellam/pellam-model/control_labels.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/pellam/pellam-model/control_keys.h"
#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-params/decimal_rounding.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam {
namespace {

// "Layer A" for the part "a", "Layer B" for any other; callers pass only
// layer words.
std::string layer_label(std::string_view letter) { return letter == "a" ? "Layer A" : "Layer B"; }

// The text between the first and second "." (or the end).
std::string_view second_part(std::string_view key) {
  // For "lfo.2.pt5x" the rest is "2.pt5x" and the result "2". A key without a dot has an empty
  // second part.
  const std::size_t dot = key.find('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view rest = key.substr(dot + 1);
  return rest.substr(0, rest.find('.'));
}

// Without a dot, find gives npos and substr takes the whole key, so the prefix "a" is its own
// first part.
std::string_view first_part(std::string_view key) { return key.substr(0, key.find('.')); }

std::string_view last_part(std::string_view key) {
  const std::size_t dot = key.rfind('.');
  return dot == std::string_view::npos ? key : key.substr(dot + 1);
}

std::string joined(std::string_view a, std::string_view b) {
  std::string text(a);
  text.push_back(' ');
  text.append(b);
  return text;
}

// The global table's row of the key, through its name index (the table
// holds each key once, so this is the row a search of the view finds).
const ParamRow* param_row_of(std::string_view key) {
  const std::optional<std::uint16_t> index = param_index(key);
  return index ? &param_table()[*index] : nullptr;
}

// A layer's group label reads "A Pattern": the letter, a space, the name.
bool has_layer_letter(std::string_view group) {
  // The size is tested first so that group[1] is not read from a shorter text.
  return group.size() >= 2 && group[1] == ' ' && (group[0] == 'A' || group[0] == 'B');
}

// The layer comes from the key, while the group text may carry its own letter; that letter is cut
// so the layer is not named twice. Group "B Pattern" with label "rate" under a "b." key reads
// "Layer B Pattern rate"; the "a." twin reads "Pattern rate" unless layered is set.
std::string parameter_label(const ParamRow& row, std::string_view key, bool layered) {
  const bool layer_a = key.starts_with("a.");
  const bool layer_b = key.starts_with("b.");
  std::string_view group = row.group;
  if ((layer_a || layer_b) && has_layer_letter(group)) group.remove_prefix(2);
  const std::string body = group.empty() ? row.label : joined(group, row.label);
  if (layer_b) return joined("Layer B", body);
  if (layer_a && layered) return joined("Layer A", body);
  return body;
}

}  // namespace

std::string control_label(std::string_view key) {
  const std::optional<DrawnKind> kind = parse_control_key(key);
  if (!kind) {
    if (is_macro_or_xy_key(key)) return source_label(key);
    if (key == "a.pat" || key == "b.pat") return layer_label(first_part(key)) + " Pattern";
    return std::string(key);
  }
  // The fixed offsets in the cases below strip the letters before a number. They rely on the
  // parser having accepted the key's form, since substr throws when the offset lies past the end.
  const std::string_view first = first_part(key);
  const std::string_view second = second_part(key);
  switch (*kind) {
    case DrawnKind::Lfo:
      return joined("LFO", second);
    case DrawnKind::Envelope:
      // "b.aenv" reads "Amp B"; other envelopes are told apart by their second part alone.
      if (second == "aenv") return joined("Amp", first == "a" ? "A" : "B");
      return joined("Mod", second);
    case DrawnKind::Route:
      return joined("Route", second);
    case DrawnKind::Shape:
      // One character is dropped from the second part ("s1" leaves "1") and two from the last
      // part.
      return layer_label(first) + " S" + std::string(second.substr(1)) + " Shape " +
             std::string(last_part(key).substr(2));
    case DrawnKind::SampleMask:
      return layer_label(first) + " Sample " + std::string(second.substr(3)) + " mask";
    case DrawnKind::Velocity:
      return layer_label(first) + " velocity curve";
    case DrawnKind::Filter:
      return layer_label(first) + " Filter " + std::string(second.substr(1)) + " curve";
    case DrawnKind::Spectrum:
      return layer_label(first) + " Harmonic " + std::string(second.substr(2)) + " spectrum";
    case DrawnKind::Combiner:
      return joined("Combiner", second);
  }
  // Each enumerator returns above, so only a value outside the enumeration gets here.
  return std::string(key);
}

// The parameter table is asked first, then the point form: "a.aenv.st3l" gives "Amp A stage 3
// level", and "lfo.2.pt5x" gives "LFO 2 point 5 position".
std::string control_label_with_value(std::string_view key, bool layered) {
  if (const ParamRow* row = param_row_of(key)) return parameter_label(*row, key, layered);
  if (const std::optional<PointKey> point = parse_point_key(key)) {
    const std::string owner = control_label(point->owner);
    const std::string number = std::to_string(point->index);
    if (point->is_point) return owner + " point " + number + (point->coordinate == 'x' ? " position" : " level");
    return owner + " stage " + number + (point->coordinate == 't' ? " time" : " level");
  }
  return std::string(key);
}

// Names a prefix by the distinct groups of the rows under it. A single group speaks for the whole
// prefix; with several, a layer prefix falls back to the layer's name and the rest of the prefix.
std::string prefix_label(std::string_view prefix) {
  if (prefix == "a") return "Layer A";
  if (prefix == "b") return "Layer B";
  std::vector<std::string_view> groups;
  for (const ParamRow& row : param_table()) {
    if (!key_under_prefix(row.key, prefix)) continue;
    bool seen = false;
    for (const std::string_view group : groups) seen = seen || group == row.group;
    if (!seen) groups.push_back(row.group);
  }
  const bool layer_prefix = is_layer_word(first_part(prefix));
  if (groups.empty()) return std::string(prefix);
  if (groups.size() == 1) {
    const std::string_view group = groups.front();
    if (layer_prefix && has_layer_letter(group)) {
      return joined(group[0] == 'A' ? "Layer A" : "Layer B", group.substr(2));
    }
    return std::string(group);
  }
  // The bare "a" and "b" returned at the top, so a prefix that gets here has a dot after its
  // letter and the cut of two characters stays inside it.
  if (layer_prefix) return joined(layer_label(first_part(prefix)), prefix.substr(2));
  return std::string(prefix);
}

std::string format_control_value(std::string_view key, double amount) {
  const ParamRow* row = param_row_of(key);
  if (row == nullptr || row->kind != RowKind::Continuous) return format_signed_amount(amount * 100.0, 0, "%");
  const double min = row->min;
  const double max = row->max;
  const double span = max - min;
  // Tested before the display unit, so a logarithmic frequency row reads in octaves, not hertz. A
  // range of 20 to 20000 spans log2(1000), about 9.97 octaves, and an amount of 0.5 gives "+4.98
  // oct".
  if (row->law == ParamLaw::Log || row->law == ParamLaw::LogOff) {
    return format_signed_amount(amount * std::log2(max / min), 2, " oct");
  }
  if (row->display == ValueDisplay::Cents) return format_signed_amount(amount * span, 0, " ct");
  if (row->display == ValueDisplay::Semitones) return format_signed_amount(amount * span, 1, " st");
  if (row->display == ValueDisplay::Octaves) return format_signed_amount(amount * span, 2, " oct");
  // Decibel rows count their span from -60 dB, where the law's travel ends.
  if (row->law == ParamLaw::Decibel) return format_signed_amount(amount * (max + 60.0), 1, " dB");
  // Frequencies 0..3, time 4, levels 5..7, fractions 8..9.
  const auto unit = static_cast<std::uint8_t>(row->display);
  // These tests go by the enumerator's number, so reordering ValueDisplay would change the units
  // here without a compile error.
  if (unit <= 3) return format_signed_amount(amount * span, 2, " Hz");
  // A span of 2 and an amount of 0.25 give "+500 ms".
  if (unit == 4) return format_signed_amount(amount * span * 1000.0, 0, " ms");
  if (unit <= 7) return format_signed_amount(amount * span, 1, " dB");
  if (unit <= 9) return format_signed_amount(amount * span * 100.0, 0, "%");
  return format_signed_amount(amount * 100.0, 0, "%");
}

std::string format_signed_amount(double value, int decimals, std::string_view suffix) {
  const double magnitude = std::isfinite(value) ? std::fabs(value) : 0.0;
  std::string text = round_decimal_places(magnitude, decimals);
  // The rounded text decides, not the value: -0.004 at two decimals shows only zeros and gets no
  // minus. The sign itself has to come from value, as the magnitude has lost it.
  if (text.find_first_of("123456789") != std::string::npos) text.insert(text.begin(), value < 0.0 ? '-' : '+');
  text.append(suffix);
  return text;
}

}  // namespace pellam
