/*
 * Turns a sample's file name into a note and a velocity layer, and spreads root notes over the 128
 * keys. A name is cut into words, and each word is tried as a layer mark, then as a note name
 * through the SFZ reader's parser, then as a plain number. Key ranges are worked out separately,
 * from roots the caller passes in. Nothing is kept between calls, and a word that fits no form is
 * skipped.
 */
#include "engine/pellam/pellam-material/sample_names.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "common/saturating.h"
#include "engine/pellam/pellam-material/sfz.h"

namespace pellam {
namespace {

// A file name reads its note with C3 = 60, an octave from SFZ's keys.
constexpr int kNameOctaveBase = 2;

// The index is the rank stored as the layer value, so the order must stay softest to loudest.
constexpr std::array<std::string_view, 8> kDynamicMarks{"ppp", "pp", "p", "mp", "mf", "f", "ff", "fff"};

bool name_is_separator(char c) {
  switch (c) {
    case '\t': case ' ': case '(': case ')': case ',': case '.': case '[': case ']': case '_': case '-': return true;
    default: return false;
  }
}

bool name_is_digit(char c) { return c >= '0' && c <= '9'; }

bool name_is_note_letter(char c) { return (c >= 'A' && c <= 'G') || (c >= 'a' && c <= 'g'); }

// "C", "c#" or "Db" so far: a '-' then a digit is a negative octave, not a
// separator ("C-1").
bool name_word_takes_minus(std::string_view word) {
  if (word.size() == 1) return name_is_note_letter(word[0]);
  return word.size() == 2 && name_is_note_letter(word[0]) && (word[1] == '#' || word[1] == 'b');
}

// The words are views into the name, so its characters must outlive them. Adjacent separators give
// no empty word.
std::vector<std::string_view> name_words(std::string_view name) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  for (std::size_t at = 0; at < name.size(); ++at) {
    const char c = name[at];
    // "C-1" stays one word and reads as note 12, while "Piano-3" splits into "Piano" and "3".
    const bool minus_in_word = c == '-' && at + 1 < name.size() && name_is_digit(name[at + 1]) &&
                               name_word_takes_minus(name.substr(start, at - start));
    if (name_is_separator(c) && !minus_in_word) {
      if (at > start) words.push_back(name.substr(start, at - start));
      start = at + 1;
    }
  }
  if (start < name.size()) words.push_back(name.substr(start));
  return words;
}

std::optional<std::uint8_t> dynamic_mark_rank(std::string_view word) {
  if (word.size() > 3) return std::nullopt;
  std::string lower(word);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const auto found = std::find(kDynamicMarks.begin(), kDynamicMarks.end(), lower);
  if (found == kDynamicMarks.end()) return std::nullopt;
  return static_cast<std::uint8_t>(found - kDynamicMarks.begin());
}

// "v1" to "v16", either case.
std::optional<std::uint8_t> numbered_layer(std::string_view word) {
  // At most two digits follow the letter, so the sum cannot overflow; "v01" gives 1, "v0" and
  // "v17" give nothing.
  if (word.size() < 2 || word.size() > 3 || (word[0] != 'v' && word[0] != 'V')) return std::nullopt;
  unsigned value = 0;
  for (const char c : word.substr(1)) {
    if (!name_is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value < 1 || value > 16) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

// One to three digits, at most 127.
std::optional<std::uint8_t> note_number(std::string_view word) {
  if (word.empty() || word.size() > 3 || !std::all_of(word.begin(), word.end(), name_is_digit)) return std::nullopt;
  unsigned value = 0;
  for (const char c : word) value = value * 10 + static_cast<unsigned>(c - '0');
  if (value > 127) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

}  // namespace

NameTags sample_name_tags(std::string_view name) {
  NameTags tags;
  bool has_layer = false;
  std::optional<std::uint8_t> note_name;
  std::optional<std::uint8_t> number;
  for (const std::string_view word : name_words(name)) {
    // The first layer word wins.
    if (!has_layer) {
      if (const auto rank = dynamic_mark_rank(word)) {
        tags.layer_kind = LayerKind::Dynamic;
        tags.layer_value = *rank;
        has_layer = true;
        continue;
      }
      if (const auto layer = numbered_layer(word)) {
        tags.layer_kind = LayerKind::Numbered;
        tags.layer_value = *layer;
        has_layer = true;
        continue;
      }
    }
    // The first note name wins, but a later plain number replaces an earlier one.
    // "Piano_C3_v12_2.wav" gives note 60 and layer 12; the 2 loses to C3.
    if (!note_name) {
      note_name = parse_note_name(word, kNameOctaveBase);
      if (note_name) continue;
    }
    if (const auto value = note_number(word)) number = value;
  }
  // A note name wins over a number wherever each stands.
  const std::optional<std::uint8_t> note = note_name ? note_name : number;
  tags.has_note = note.has_value();
  tags.note = note.value_or(0);
  return tags;
}

std::vector<KeyRange> key_ranges_for_roots(std::span<const float> roots) {
  std::vector<std::uint8_t> notes;
  notes.reserve(roots.size());
  for (const float root : roots) {
    // Rounded and limited to 0..127 before narrowing, so an out-of-range root cannot wrap to
    // another key.
    const int note = common::saturating_nearest<int>(static_cast<double>(root));
    notes.push_back(static_cast<std::uint8_t>(std::min(std::max(note, 0), 127)));
  }
  std::vector<std::uint8_t> distinct;
  for (const std::uint8_t note : notes) {
    // Only neighbours are compared, so equal notes merge only because the roots ascend.
    if (distinct.empty() || distinct.back() != note) distinct.push_back(note);
  }
  std::vector<KeyRange> distinct_ranges(distinct.size());
  for (std::size_t j = 0; j < distinct.size(); ++j) {
    // Halving rounds down: notes 60 and 63 meet at 61, giving 0..61 and 62..127. The outer limits
    // keep a range from inverting even if notes are out of order.
    const int low = j == 0 ? 0 : std::min((distinct[j - 1] + distinct[j]) / 2 + 1, 127);
    const int high = j + 1 == distinct.size() ? 127 : std::max((distinct[j] + distinct[j + 1]) / 2, low);
    distinct_ranges[j] = {static_cast<std::uint8_t>(low), static_cast<std::uint8_t>(high)};
  }
  std::vector<KeyRange> ranges;
  ranges.reserve(notes.size());
  for (const std::uint8_t note : notes) {
    // Results stay parallel to the roots, and equal notes share a range: 60, 60, 64 give 0..62
    // twice, then 63..127.
    const auto first = std::find(distinct.begin(), distinct.end(), note);
    ranges.push_back(distinct_ranges[static_cast<std::size_t>(first - distinct.begin())]);
  }
  return ranges;
}

}  // namespace pellam
