/*
 * Parses the built-in help texts into entries and finds the entry that serves a given row key. Two
 * paths exist: help_for_key drops the layer prefix, asks help_lookup and fills in the digits,
 * while unit_help shortens its key with type_relative_key and scans the lines of a single file.
 * Both read function-local statics that are built on first call and never changed afterwards. The
 * index is built from the entry list and points into it, so that list must stay fixed once made.
 */
#include "engine/pellam/pellam-params/help_texts.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "engine/pellam/pellam-params/help_files.h"
#include "engine/pellam/pellam-params/param_row.h"

namespace pellam {

namespace {

// The space belongs to the separator, so "a:b" is not split and counts as a line without a key.
constexpr std::string_view kKeySeparator = ": ";
constexpr std::string_view kTrySeparator = " | try: ";
// A suggestion marker with nothing after it; the line is trimmed before the
// split, so the trailing space of kTrySeparator is gone.
constexpr std::string_view kBareTry = "| try:";
constexpr std::string_view kPlaceholder = "{n}";
constexpr std::string_view kUnitsFile = "help/units.txt";

// Plain comparisons keep this free of the locale and of the cast that std::isspace needs for
// negative char values.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Calls visit(line_number, trimmed_line) for every line that is neither empty
// nor a "#" comment. A carriage return before a line feed goes with the trim.
template <class Visit>
void for_each_text_line(std::string_view text, Visit&& visit) {
  // Counts before the filter, so that error messages give the true file line: "# x\n\na: B" makes
  // one visit, with number 3.
  std::size_t number = 0;
  while (true) {
    ++number;
    const std::size_t end = text.find('\n');
    // On the last line end is npos, and substr then takes the whole rest, so a text need not end
    // in a line feed.
    const std::string_view line = trim(text.substr(0, end));
    if (!line.empty() && line.front() != '#') visit(number, line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// help_lookup puts in one "#" per try, so a key with two of them could not match an ordinary row
// key.
bool bad_key(std::string_view key) {
  return key.empty() || std::any_of(key.begin(), key.end(), is_space) ||
         std::count(key.begin(), key.end(), '#') > 1;
}

struct UnitHelpLine {
  std::string_view key;
  std::string_view sentence;
  std::string_view try_text;
};

std::string_view units_text() {
  for (const HelpFile& file : help_files()) {
    if (file.name == kUnitsFile) return file.text;
  }
  // An empty text makes no visits, so without the file the entry list is empty and unit_help finds
  // nothing.
  return {};
}

// The effect-unit lines without validation: split at the first ": " and the
// first " | try: ", nothing else; a line without ": " is skipped.
const std::vector<UnitHelpLine>& unit_help_entries() {
  static const std::vector<UnitHelpLine> entries = [] {
    std::vector<UnitHelpLine> out;
    for_each_text_line(units_text(), [&](std::size_t, std::string_view line) {
      const std::size_t colon = line.find(kKeySeparator);
      if (colon == std::string_view::npos) return;
      UnitHelpLine entry;
      entry.key = trim(line.substr(0, colon));
      const std::string_view rest = line.substr(colon + kKeySeparator.size());
      const std::size_t bar = rest.find(kTrySeparator);
      // Without a suggestion bar is npos and the sentence is the whole rest.
      entry.sentence = trim(rest.substr(0, bar));
      if (bar != std::string_view::npos) entry.try_text = trim(rest.substr(bar + kTrySeparator.size()));
      out.push_back(entry);
    });
    return out;
  }();
  return entries;
}

// Key to the first entry of help_entries() that has it. The keys view the
// built-in texts, so the map owns no strings.
const std::unordered_map<std::string_view, const HelpLine*>& help_index() {
  static const std::unordered_map<std::string_view, const HelpLine*> index = [] {
    std::unordered_map<std::string_view, const HelpLine*> out;
    // emplace leaves a key that is already there alone, which is how the first of two equal keys
    // wins; assigning through operator[] would let the last one win.
    for (const HelpLine& entry : help_entries()) out.emplace(entry.key, &entry);
    return out;
  }();
  return index;
}

const HelpLine* find_entry(std::string_view key) {
  const auto& index = help_index();
  const auto found = index.find(key);
  return found == index.end() ? nullptr : found->second;
}

}  // namespace

HelpParse parse_help_text(std::string_view file, std::string_view text) {
  HelpParse out;
  for_each_text_line(text, [&](std::size_t number, std::string_view line) {
    const auto error = [&](std::string_view message) {
      std::string full(file);
      full.append(":").append(std::to_string(number)).append(": ").append(message);
      out.errors.push_back(std::move(full));
    };
    const std::size_t colon = line.find(kKeySeparator);
    if (colon == std::string_view::npos) {
      error("no `key: sentence` found");
      return;
    }
    const std::string_view key = trim(line.substr(0, colon));
    if (bad_key(key)) {
      error("bad key `" + std::string(key) + "` (no spaces, at most one #)");
      return;
    }
    const std::string_view rest = line.substr(colon + kKeySeparator.size());
    std::string_view sentence;
    std::string_view try_text;
    if (const std::size_t bar = rest.find(kTrySeparator); bar != std::string_view::npos) {
      sentence = trim(rest.substr(0, bar));
      try_text = trim(rest.substr(bar + kTrySeparator.size()));
    } else {
      if (rest.find(kBareTry) != std::string_view::npos) error("an empty `try:` clause");
      sentence = trim(rest);
    }
    if (sentence.empty()) {
      error("an empty sentence");
      return;
    }
    const bool has_placeholder = sentence.find(kPlaceholder) != std::string_view::npos ||
                                 try_text.find(kPlaceholder) != std::string_view::npos;
    // Such a key matches without yielding digits, so substitute_n would leave the "{n}" standing
    // in the shown text. It is reported, but the entry is still kept.
    if (has_placeholder && key.find('#') == std::string_view::npos) {
      error("{n} in an entry whose key has no #");
    }
    out.entries.push_back(HelpLine{file, key, sentence, try_text, number});
  });
  return out;
}

const std::vector<HelpLine>& help_entries() {
  // The built-in files parse cleanly (their generator checks them), so the
  // errors are dropped.
  static const std::vector<HelpLine> entries = [] {
    std::vector<HelpLine> out;
    for (const HelpFile& file : help_files()) {
      HelpParse parsed = parse_help_text(file.name, file.text);
      // Appending in file order carries the files' priority over to help_index.
      out.insert(out.end(), parsed.entries.begin(), parsed.entries.end());
    }
    return out;
  }();
  return entries;
}

std::optional<HelpMatch> help_lookup(std::string_view key) {
  if (const HelpLine* entry = find_entry(key)) return HelpMatch{*entry, std::nullopt};
  std::string candidate;
  std::size_t pos = 0;
  while (pos < key.size()) {
    if (!is_digit(key[pos])) {
      ++pos;
      continue;
    }
    std::size_t end = pos;
    while (end < key.size() && is_digit(key[end])) ++end;
    // Built from the original key on every try, so just one run is replaced at a time: "s2.sh1amt"
    // tries "s#.sh1amt" with number "2", then "s2.sh#amt" with number "1". A run such as "12"
    // becomes a single "#".
    candidate.assign(key.substr(0, pos)).append("#").append(key.substr(end));
    if (const HelpLine* entry = find_entry(candidate)) {
      return HelpMatch{*entry, std::string(key.substr(pos, end - pos))};
    }
    pos = end;
  }
  return std::nullopt;
}

std::optional<HelpEntry> help_for_key(std::string_view row_key) {
  const std::optional<HelpMatch> match = help_lookup(split_layer_key(row_key).second);
  if (!match) return std::nullopt;
  // Views the string held in match, which must outlive both substitutions below.
  std::optional<std::string_view> number;
  if (match->number) number = *match->number;
  return HelpEntry{substitute_n(match->entry.sentence, number), substitute_n(match->entry.try_text, number)};
}

// Inserted digits are not scanned again, since text moves past each placeholder: "{n} of {n}" with
// "3" gives "3 of 3".
std::string substitute_n(std::string_view text, std::optional<std::string_view> number) {
  if (!number) return std::string(text);
  std::string out;
  out.reserve(text.size());
  while (true) {
    const std::size_t at = text.find(kPlaceholder);
    out.append(text.substr(0, at));
    if (at == std::string_view::npos) break;
    out.append(*number);
    text.remove_prefix(at + kPlaceholder.size());
  }
  return out;
}

// The part after the last dot keeps its digits, so "eq1.gain2" gives "eq.gain2", and a key without
// a dot comes back unchanged.
std::string type_relative_key(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  while (true) {
    const std::size_t dot = key.find('.');
    if (dot == std::string_view::npos) {
      out.append(key);
      break;
    }
    std::string_view part = key.substr(0, dot);
    while (!part.empty() && is_digit(part.back())) part.remove_suffix(1);
    out.append(part).push_back('.');
    key.remove_prefix(dot + 1);
  }
  return out;
}

std::optional<HelpEntry> unit_help(std::string_view unit_row_key) {
  const std::string wanted = type_relative_key(unit_row_key);
  for (const UnitHelpLine& entry : unit_help_entries()) {
    // A linear scan in line order, so here too the first of two equal keys wins.
    if (entry.key == wanted) return HelpEntry{std::string(entry.sentence), std::string(entry.try_text)};
  }
  return std::nullopt;
}

}  // namespace pellam
