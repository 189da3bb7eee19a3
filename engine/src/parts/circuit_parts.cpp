/*
 * Reads the printed designators and values of a design's components into typed parts. The letters
 * that open a designator pick a row in one table, which gives the unit to assume and the kind of
 * part. parse_part_value turns text such as "4,7k" into a number in base units, and part_kind uses
 * that number to tell one capacitor from another. On top of these, design_part looks up one
 * designator, valued_parts_of_block lists a block's parts and nominal_parts makes generic ones for
 * a stage. Text that cannot be read gives an empty optional, not an error.
 */
#include "engine/src/parts/circuit_parts.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "engine/src/documents/name_helpers.h"

namespace engine {
namespace {

constexpr std::string_view kOhm = "ohm";
constexpr std::string_view kFarad = "farad";
constexpr std::string_view kHenry = "henry";
// unit_word looks for this capital letter in lowered text, so it counts on ascii_lower leaving
// bytes outside ASCII alone.
constexpr std::string_view kOmega = "\u03A9";
constexpr double kMicro = 1e-6;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string ascii_upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

// Optional sign, then digits with an optional fraction and exponent, or
// inf, infinity or nan in any case. A number too large or too small to hold
// still reads, as a value no part can have.
std::optional<double> parse_decimal(std::string_view text) {
  bool negative = false;
  // The sign is taken off here because std::from_chars does not accept a leading plus.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const std::string word = ascii_lower(text);
  if (word == "inf" || word == "infinity") {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (word == "nan") return std::numeric_limits<double>::quiet_NaN();

  // The grammar is checked by hand before the conversion, so "5." and ".5" pass, while "1e", "4x"
  // and a lone point do not.
  std::size_t at = 0;
  const auto digits = [&] {
    const std::size_t from = at;
    while (at < text.size() && is_ascii_digit(text[at])) ++at;
    return at - from;
  };
  std::size_t mantissa = digits();
  if (at < text.size() && text[at] == '.') {
    ++at;
    mantissa += digits();
  }
  if (mantissa == 0) return std::nullopt;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (digits() == 0) return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;

  double value = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // After the checks above, a failure here means a number outside the range of a double. The NaN
  // keeps "well formed" apart from "usable", and the callers' isfinite tests turn it down.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::numeric_limits<double>::quiet_NaN();
  return negative ? -value : value;
}

// The letters must match the whole run that opens a designator: "TR5" finds TR, and "CN5" finds
// nothing although it starts with C.
struct LetterRow {
  std::string_view letters;
  std::string_view unit;
  PartKind kind;
};

// PartKind::Unclassified on the capacitor row: its kind depends on the value.
constexpr std::array<LetterRow, 11> kLetterRows{{
    {"R", kOhm, PartKind::FixedResistor},
    {"VR", kOhm, PartKind::VariableResistor},
    {"RV", kOhm, PartKind::VariableResistor},
    {"TM", kOhm, PartKind::VariableResistor},
    {"POT", kOhm, PartKind::VariableResistor},
    {"C", kFarad, PartKind::Unclassified},
    {"L", kHenry, PartKind::Other},
    {"Q", "", PartKind::Transistor},
    {"TR", "", PartKind::Transistor},
    {"S", "", PartKind::Switch},
    {"SW", "", PartKind::Switch},
}};

const LetterRow* letter_row(std::string_view designator) {
  const std::string letters = ascii_upper(leading_letters(designator));
  for (const LetterRow& row : kLetterRows) {
    if (row.letters == letters) return &row;
  }
  return nullptr;
}

// Empty both for letters the table does not have and for rows without a unit, such as Q.
std::string_view designator_unit(std::string_view designator) {
  const LetterRow* row = letter_row(designator);
  return row == nullptr ? std::string_view{} : row->unit;
}

struct Multiplier {
  std::size_t length = 0;  // bytes of the multiplier character
  double scale = 1.0;
};

// The suffix must not be empty, as front() is read without a test. Case matters between M for mega
// and m for milli, but not for k.
std::optional<Multiplier> multiplier_at_start(std::string_view suffix) {
  // The micro sign and the Greek mu look alike but are two characters, each two bytes long in
  // UTF-8, so both are accepted and both skip two bytes.
  if (suffix.starts_with("\u00B5") || suffix.starts_with("\u03BC")) return Multiplier{2, 1e-6};
  switch (suffix.front()) {
    case 'G': return Multiplier{1, 1e9};
    case 'M': return Multiplier{1, 1e6};
    case 'K':
    case 'k': return Multiplier{1, 1e3};
    case 'm': return Multiplier{1, 1e-3};
    case 'u': return Multiplier{1, 1e-6};
    case 'n': return Multiplier{1, 1e-9};
    case 'p': return Multiplier{1, 1e-12};
    default: return std::nullopt;
  }
}

// Expects lowered text. One letter settles farad and henry, so "f", "fd" and "farad" read alike,
// while ohm needs its whole word or its sign.
std::optional<std::string_view> unit_word(std::string_view lowered) {
  if (lowered.starts_with('f')) return kFarad;
  if (lowered.starts_with('h')) return kHenry;
  if (lowered.starts_with(kOhm) || lowered.starts_with(kOmega)) return kOhm;
  return std::nullopt;
}

// Takes the letter right after the first opening bracket, in the case it was printed: "100K(B)"
// gives B. A closing bracket must be there too.
std::optional<char> taper_of(std::string_view text) {
  const std::size_t open = text.find('(');
  if (open == std::string_view::npos || open + 1 >= text.size()) return std::nullopt;
  const char letter = text[open + 1];
  const bool known = letter == 'A' || letter == 'B' || letter == 'C' || letter == 'a' || letter == 'b' ||
                     letter == 'c';
  if (!known || text.find(')') == std::string_view::npos) return std::nullopt;
  return letter;
}

std::optional<PartValue> capacitor_pair(std::string_view designator, std::string_view number_part,
                                        std::string_view text) {
  if (designator_unit(designator) != kFarad) return std::nullopt;
  const std::size_t slash = number_part.find('/');
  const std::optional<double> microfarads = parse_decimal(trim_white_space(number_part.substr(0, slash)));
  const std::optional<double> rating = parse_decimal(trim_white_space(number_part.substr(slash + 1)));
  if (!microfarads || !rating) return std::nullopt;
  // The rating's syntax alone counts, but the capacitance must be one a
  // part can have, as on every other path.
  if (!std::isfinite(*microfarads) || *microfarads <= 0.0) return std::nullopt;
  const double farads = *microfarads * kMicro;
  // Tested again after scaling, since a tiny number that was above 0 can underflow to 0.
  if (!std::isfinite(farads) || farads <= 0.0) return std::nullopt;
  return PartValue{std::string(kFarad), std::string(text), farads, taper_of(text)};
}

PageList sorted_unique(PageList pages) {
  std::ranges::sort(pages);
  // std::ranges::unique drops only equal neighbours, so the sort must come first.
  const auto repeats = std::ranges::unique(pages);
  pages.erase(repeats.begin(), repeats.end());
  return pages;
}

// A printed value that says something: not empty, not the designator again
// and not "unknown".
std::optional<std::string_view> usable_value(const ModelComponent& component, std::string_view designator) {
  if (!component.value) return std::nullopt;
  // The result is a view into the component's own text, so the component must outlive it.
  const std::string_view value = trim_white_space(*component.value);
  if (value.empty() || ascii_equal_ignoring_case(value, designator) ||
      ascii_equal_ignoring_case(value, "unknown")) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

// Stops at the first character that is not an ASCII letter, so names like those from nominal_parts
// still lead to their row. The result is a view into `text`.
std::string_view leading_letters(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && is_ascii_letter(text[end])) ++end;
  return text.substr(0, end);
}

std::optional<PartValue> parse_part_value(std::string_view designator, std::string_view value_text) {
  const std::string_view text = trim_white_space(value_text);
  if (text.empty()) return std::nullopt;
  // Whatever follows the first opening bracket is kept out of the number and left to taper_of,
  // which gets the full text.
  const std::string_view number_part = trim_white_space(text.substr(0, text.find('(')));
  const std::string_view unit = designator_unit(designator);
  // Pairs leave before the loop below, which would take the slash for the start of a suffix.
  if (number_part.find('/') != std::string_view::npos) return capacitor_pair(designator, number_part, text);

  // "4,7k" reads as 4.7k; a second separator, or any other character, starts
  // the suffix.
  std::string number;
  std::size_t split = number_part.size();
  for (std::size_t i = 0; i < number_part.size(); ++i) {
    const char c = number_part[i];
    if (is_ascii_digit(c) || c == '.') {
      number.push_back(c);
    } else if (c == ',' && number.find('.') == std::string::npos) {
      number.push_back('.');
    } else {
      split = i;
      break;
    }
  }
  // Text that opens with a letter or a sign has no number, so a value printed as negative ends
  // here.
  if (number.empty()) return std::nullopt;
  const std::optional<double> read = parse_decimal(number);
  if (!read) return std::nullopt;

  const std::string_view suffix = trim_white_space(number_part.substr(split));
  double scale = 1.0;
  std::string_view result_unit = unit;
  if (!suffix.empty()) {
    // The multiplier is tried before the unit word: "100pF" takes 1e-12 from the p and farad from
    // the rest, which makes 1e-10 farad.
    if (const std::optional<Multiplier> multiplier = multiplier_at_start(suffix)) {
      scale = multiplier->scale;
      // Whatever follows the multiplier is a unit word at most: 4k7 is 4k.
      const std::string rest = ascii_lower(trim_white_space(suffix.substr(multiplier->length)));
      if (!rest.empty()) result_unit = unit_word(rest).value_or(unit);
    } else {
      const std::string lowered = ascii_lower(suffix);
      if (const std::optional<std::string_view> word = unit_word(lowered)) {
        result_unit = *word;
      } else if (lowered != "v") {
        return std::nullopt;
      }
    }
  }

  double value = *read * scale;
  if (!std::isfinite(value) || value <= 0.0) return std::nullopt;
  // A bare number on a capacitor counts in microfarads, so "0.1" on C5 becomes 1e-7 farad. With a
  // suffix, as in "100p", the value is not scaled again.
  if (result_unit == kFarad && suffix.empty()) value *= kMicro;
  return PartValue{std::string(result_unit), std::string(text), value, taper_of(text)};
}

// Matches designators trimmed and without regard to case. The first match with a usable value
// supplies pages, block and text by itself, even if its text does not parse; the pages of all
// matches are merged when none has such a value. An empty result means that no component has this
// designator.
std::optional<DesignPart> design_part(std::span<const ModelComponent> components,
                                      std::string_view designator) {
  const std::string key = ascii_upper(trim_white_space(designator));
  // These point into `components`, which must stay in place until the part is built.
  std::vector<const ModelComponent*> matching;
  for (const ModelComponent& component : components) {
    if (ascii_upper(trim_white_space(component.refdes)) == key) matching.push_back(&component);
  }
  if (matching.empty()) return std::nullopt;

  for (const ModelComponent* component : matching) {
    const std::optional<std::string_view> value = usable_value(*component, key);
    if (!value) continue;
    PageList pages = component->pages;
    std::ranges::sort(pages);
    return DesignPart{key, std::move(pages), component->block, std::string(*value),
                      parse_part_value(designator, *value)};
  }

  PageList pages;
  for (const ModelComponent* component : matching) {
    pages.insert(pages.end(), component->pages.begin(), component->pages.end());
  }
  return DesignPart{key, sorted_unique(std::move(pages)), matching.front()->block, std::nullopt,
                    std::nullopt};
}

// Lists each designator of the block once, the first component winning; names are trimmed but
// compared with their case. A part with no usable value is listed too, without value text, and
// age_circuit then passes over it.
std::vector<PartEntry> valued_parts_of_block(std::span<const ModelComponent> components,
                                             std::string_view stage, std::string_view block) {
  std::vector<PartEntry> entries;
  for (const ModelComponent& component : components) {
    if (component.block != block) continue;
    const std::string_view refdes = trim_white_space(component.refdes);
    if (refdes.empty()) continue;
    if (std::ranges::any_of(entries, [&](const PartEntry& entry) { return entry.name == refdes; })) continue;
    PartEntry entry;
    entry.name = std::string(refdes);
    entry.block = std::string(block);
    entry.pages = sorted_unique(component.pages);
    if (const std::optional<std::string_view> value = usable_value(component, refdes)) {
      entry.value_text = std::string(*value);
      entry.value = parse_part_value(refdes, *value);
    }
    entry.stage = std::string(stage);
    entry.components = components;
    entries.push_back(std::move(entry));
  }
  // Names are compared character by character, so R10 comes before R2.
  std::ranges::stable_sort(entries, {}, &PartEntry::name);
  return entries;
}

// Gives a stage one part for each kind that age_part wears there, so that it can age without any
// listed components. A stage not named below gets an empty list.
std::vector<PartEntry> nominal_parts(std::string_view stage, std::string_view block) {
  struct Row {
    std::string_view prefix;
    PartKind kind;
  };
  static constexpr std::array<Row, 3> kOscillator{
      {{"R", PartKind::FixedResistor}, {"TM", PartKind::VariableResistor}, {"S", PartKind::Switch}}};
  static constexpr std::array<Row, 1> kTransistor{{{"Q", PartKind::Transistor}}};
  static constexpr std::array<Row, 2> kEnvelope{
      {{"C", PartKind::ElectrolyticCapacitor}, {"Q", PartKind::Transistor}}};
  std::span<const Row> rows;
  if (stage == "oscillator") rows = kOscillator;
  if (stage == "filter" || stage == "amplifier") rows = kTransistor;
  if (stage == "envelope") rows = kEnvelope;

  std::vector<PartEntry> entries;
  entries.reserve(rows.size());
  for (const Row& row : rows) {
    PartEntry entry;
    // The stage is part of the name, and spread hashes the name, so the nominal transistors of the
    // filter and the amplifier each draw a figure of their own.
    entry.name = std::string(row.prefix) + "\u00B7" + std::string(stage) + " (nominal)";
    entry.block = std::string(block);
    entry.value_text = "nominal";
    entry.stage = std::string(stage);
    entry.kind = row.kind;
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The letters decide for every row but the capacitor's. There a slash in the text is enough, so
// "0.47/50" is electrolytic although it is below 1 microfarad and whether or not it parsed.
PartKind part_kind(std::string_view designator, std::optional<std::string_view> value_text,
                   const std::optional<PartValue>& value) {
  const LetterRow* row = letter_row(designator);
  if (row == nullptr) return PartKind::Other;
  if (row->kind != PartKind::Unclassified) return row->kind;
  // Only electrolytics are printed with a voltage rating or reach 1 µF.
  if (value_text && value_text->find('/') != std::string_view::npos) return PartKind::ElectrolyticCapacitor;
  // The limit itself counts: "1" on C5 parses to exactly 1e-6 farad and is electrolytic, while
  // "100p" falls through to film, as does a capacitor with no value.
  if (value && value->unit == kFarad && value->value >= kMicro) return PartKind::ElectrolyticCapacitor;
  return PartKind::FilmCapacitor;
}

}  // namespace engine
